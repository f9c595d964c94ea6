#!/bin/sh
# Runs a test program in a network namespace of its own: only a loopback interface, with multicast
# on and 224.0.0.0/4 routed to it, and no way out. Where no namespace can be made, the program runs
# with ZEV_NO_NETNS=1 and skips what needs one.
ip=$(command -v ip || echo /usr/sbin/ip)
if unshare -rn true 2>/dev/null && [ -x "$ip" ]; then
  exec unshare -rn sh -c '"$0" link set lo up && "$0" link set lo multicast on &&
    "$0" route add 224.0.0.0/4 dev lo && exec "$@"' "$ip" "$@"
fi
ZEV_NO_NETNS=1 exec "$@"
