#!/usr/bin/env bash
# The snapshot units as systemd reads them, for the system's manager and a
# user's, as instances of a directory and of the root; then the service's
# command as systemd would run it for a directory. Skipped (77) without
# systemd-analyze.
set -euo pipefail
scan=$1
units=$2
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is missing: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

service=$(<"$units/velmora-snapshot@.service.in")
service=${service//@CMAKE_INSTALL_FULL_BINDIR@/$(dirname "$scan")}
# A user's manager wants a runtime directory, which a container may lack.
mkdir -m 700 "$tmp/run"
verify() {
  local status=0
  # The manual the units name is installed with them, not in a build tree.
  XDG_RUNTIME_DIR=$tmp/run systemd-analyze --man=no "$@" >"$tmp/out" 2>&1 || status=$?
  # Lines about other units of this machine are no fault of ours.
  if [ "$status" -ne 0 ] || grep -q "velmora-snapshot" "$tmp/out"; then
    echo "systemd-analyze $* exited $status:"
    cat "$tmp/out"
    return 1
  fi
}
for instance in home - srv-data; do
  mkdir "$tmp/units$instance"
  printf '%s\n' "$service" >"$tmp/units$instance/velmora-snapshot@$instance.service"
  cp "$units/velmora-snapshot@.timer" "$tmp/units$instance/velmora-snapshot@$instance.timer"
  for manager in --system --user; do
    verify "$manager" verify "$tmp/units$instance/velmora-snapshot@$instance".{service,timer}
  done
done
# The check looks at the program: one that is not there is a failure.
printf '%s\n' "${service//velmora-scan --quiet/velmora-scan-missing --quiet}" >"$tmp/units-/velmora-snapshot@-.service"
if verify --system verify "$tmp/units-/velmora-snapshot@-.service" >/dev/null; then
  echo "systemd-analyze verify did not see a missing program"
  exit 1
fi

# The command of velmora-snapshot@INSTANCE.service, %S and %I as systemd
# gives them, run twice: a snapshot each time, named by host and directory.
mkdir -p "$tmp/tree/sub" "$tmp/state/velmora/snapshots"
echo data >"$tmp/tree/sub/file"
instance=$(systemd-escape --path "$tmp/tree")
line=$(printf '%s\n' "$service" | sed -n 's/^ExecStart=//p')
line=${line//%S/$tmp/state}
line=${line//%I/$(systemd-escape --unescape -- "$instance")}
read -ra command <<<"$line"
"${command[@]}"
sleep 1
"${command[@]}"
snapshots=$tmp/state/velmora/snapshots
[ "$(find "$snapshots" -name "$(hostname)-${tmp//\//_}_tree-*.json.zst" | wc -l)" -eq 2 ] || { ls -l "$snapshots"; exit 1; }
echo "systemd unit tests passed"
