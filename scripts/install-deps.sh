#!/usr/bin/env bash
# Installs the Debian packages the build needs, if any is missing.
set -euo pipefail
# The Python package: module, tests, install test and type check.
pypkgs=(python3-dev pybind11-dev python3-numpy python3-pandas python3-matplotlib python3-pytest python3-venv
        python3-setuptools python3-pip python3-mypy)
# Many recordings at once: qxdatareader.dask and its command line.
pypkgs+=(python3-dask python3-distributed python3-h5py)
# Reading converted files back in the tests of rec.to_mat.
pypkgs+=(python3-scipy)
# Analysis by time: progress bars and xarray Datasets written to netCDF.
pypkgs+=(python3-tqdm python3-xarray)
# The viewer: its HTTP server, the browser its tests drive, and node with npm
# for the page's charting library and the tests' browser driver.
viewpkgs=(libcpp-httplib-dev chromium nodejs)
# Reading recordings from GNU Octave through the MEX gateway.
octpkgs=(octave liboctave-dev)
pkgs=(gcc g++ python3 cmake make pkg-config zlib1g-dev libzip-dev libpugixml-dev libgtest-dev libbenchmark-dev libhdf5-dev libmatio-dev python3-h5py python3-numpy)
missing=()
for p in "${pkgs[@]}" "${pypkgs[@]}" "${viewpkgs[@]}" "${octpkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Debian's own nodejs comes without npm, which is a package of its own there.
command -v npm > /dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -qq || true
  "${SUDO[@]}" apt-get install -y -qq "${missing[@]}"
fi

# The viewer's charting library (built into qxread) and the browser tests'
# driver, from the npm registry as the lock file pins them, into
# node_modules/ of the source tree; again only when the lock file changed.
root=$(cd "$(dirname "$0")/.." && pwd)
stamp=$root/node_modules/.installed-lock.json
if ! cmp -s "$root/package-lock.json" "$stamp"; then
  echo "Installing the npm packages of package-lock.json" >&2
  (cd "$root" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  cp "$root/package-lock.json" "$stamp"
fi
