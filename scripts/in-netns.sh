#!/bin/sh
# Runs a command in a fresh network namespace with only loopback up. Tests that may
# engage the kill-switch run through this, so the machine's own network stays open.
exec unshare --net sh -c 'ip link set lo up && exec "$@"' in-netns "$@"
