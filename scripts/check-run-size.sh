#!/usr/bin/env bash
# Checks that what scripts/run.sh installs (packages.d/run and packages.d/build, with everything
# they depend on) stays within 550 packages and 1,400 MB on a fresh Debian 12 of the required and
# important packages, as apt-get -s counts them from the package lists (nothing is installed).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
max_packages=550
max_mb=1400
line=$("$here/install-deps.sh" --minimal-base run build)
read -r packages _ megabytes _ <<< "$line"
echo "check-run-size: scripts/run.sh installs $line on a minimal Debian 12 (at most $max_packages packages, $max_mb MB)"
if [ "$packages" -gt "$max_packages" ] || [ "$megabytes" -gt "$max_mb" ]; then
  echo "check-run-size: that is over the limit" >&2
  exit 1
fi
