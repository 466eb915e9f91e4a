#!/usr/bin/env bash
# Builds the Ansible collection the way a release does, installs the tarball as an admin would,
# and runs firmware.yml against localhost: the module drives the console program over the
# simulated adapters.
#   firmware_test.sh QUELLMARK
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v ansible-playbook >/dev/null || fail "ansible-playbook is missing (scripts/install-deps.sh installs ansible-core)"

# Nothing of Ansible's own state goes to the user's home.
export ANSIBLE_HOME=$scratch/home ANSIBLE_LOCAL_TEMP=$scratch/tmp ANSIBLE_REMOTE_TEMP=$scratch/tmp
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3
export ANSIBLE_COLLECTIONS_PATH=$scratch/collections

ansible-galaxy collection build "$here/../../packaging/ansible/corvane/pelorix" \
  --output-path "$scratch" >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; fail "collection build"; }
ansible-galaxy collection install "$scratch"/corvane-pelorix-*.tar.gz -p "$scratch/collections" \
  >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; fail "collection install"; }
ANSIBLE_COLLECTIONS_PATH=$scratch/collections ansible-doc corvane.pelorix.firmware >/dev/null ||
  fail "ansible-doc cannot read the module's documentation"

ansible-playbook -i localhost, -c local -e "quellmark=$program" -e "results=$scratch/results" \
  "$here/firmware.yml"
