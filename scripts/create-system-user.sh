#!/usr/bin/env bash
# Creates one of the system accounts the agent runs its children as: a system user with
# no login shell and no home, in a group of its own. Safe to run again and from several
# places at once (setup.sh, the packages' install step, tests).
#   create-system-user.sh NAME COMMENT
# The accounts: qor-engine (the tunnel engine; create-engine-user.sh adds its device
# access) and qor-fetch (the update download helper, which needs nothing else).
set -euo pipefail

user=${1:?usage: create-system-user.sh NAME COMMENT}
comment=${2:?usage: create-system-user.sh NAME COMMENT}

getent passwd "$user" >/dev/null && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "create-system-user.sh: run as root (it adds the system user $user)" >&2
  exit 1
fi

if getent group "$user" >/dev/null; then
  group_option=(--gid "$user")
else
  group_option=(--user-group)
fi
# Another run may have won the race between the check above and useradd.
useradd --system "${group_option[@]}" --no-create-home --home-dir /nonexistent \
  --shell /usr/sbin/nologin --comment "$comment" "$user" ||
  getent passwd "$user" >/dev/null
