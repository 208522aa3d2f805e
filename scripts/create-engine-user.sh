#!/usr/bin/env bash
# Creates the system account the agent runs the tunnel engine as (create-system-user.sh;
# its group may read the engine's configuration), and makes sure that account can open
# the tunnel device. Safe to run again and from several places at once: setup.sh, the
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

"$(dirname "$0")/create-system-user.sh" "$user" "QOR VPN tunnel engine"
[ "$(id -u)" -ne 0 ] || grant_tun_device
