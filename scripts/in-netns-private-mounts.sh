#!/bin/sh
# Runs a command in a fresh network namespace with only loopback up and in a mount
# namespace of its own whose mounts propagate nowhere. A test run through this may bind
# files over /etc/hosts or the system's CA bundle and listen on port 443: all of it is
# seen by that test and its children alone, never by the machine.
# QOR_OUTER_NAMESPACES names the namespaces this was started in, so the command can tell
# that it left them before it changes anything.
QOR_OUTER_NAMESPACES="$(readlink /proc/self/ns/net) $(readlink /proc/self/ns/mnt)"
export QOR_OUTER_NAMESPACES
exec unshare --net --mount --propagation private sh -c 'ip link set lo up && exec "$@"' in-netns "$@"
