#pragma once

// The cores this process may run on.
unsigned AvailableCores();
