#pragma once

// Lets the toolkit handle every pending event, then returns.
void PumpEvents();
