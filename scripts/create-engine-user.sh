#!/usr/bin/env bash
# Creates the system account the agent runs the tunnel engine as: a system user with no
# login shell and no home, in a group of its own (the group that may read the engine's
# configuration), and makes sure that account can open the tunnel device. Safe to run again and from several places at once: setup.sh, the
# packages' install step and the tests of the engine's confinement run it.
set -euo pipefail

user=qor-engine

# The engine opens /dev/net/tun itself. Distributions make the device usable by everyone
# (0666; the kernel still demands CAP_NET_ADMIN to create an interface), but some
# containers and minimal systems leave it 0600 root's: give the engine's group access.
grant_tun_device() {
  local dev=/dev/net/tun
  [ -c "$dev" ] || return 0
  [ "$(stat -c %a "$dev")" = 666 ] && return 0
  chgrp "$user" "$dev" && chmod g+rw "$dev"
}

if getent passwd "$user" >/dev/null; then
  [ "$(id -u)" -ne 0 ] || grant_tun_device
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "create-engine-user.sh: run as root (it adds the system user $user)" >&2
  exit 1
fi

if getent group "$user" >/dev/null; then
  group_option=(--gid "$user")
else
  group_option=(--user-group)
fi
# Another run may have won the race between the check above and useradd.
useradd --system "${group_option[@]}" --no-create-home --home-dir /nonexistent \
  --shell /usr/sbin/nologin --comment "QOR VPN tunnel engine" "$user" ||
  getent passwd "$user" >/dev/null
grant_tun_device
