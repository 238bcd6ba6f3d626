# Runs a command as on a machine without /dev/fuse: in a private mount
# namespace, /dev becomes a copy of itself less that one node.  As root:
#
#     unshare -m --propagation private sh tests/testrun/without_dev_fuse.sh make test
set -eu
old=$(mktemp -d)
mount --rbind /dev "$old"
mount -t tmpfs -o mode=0755 dev-without-fuse /dev
for e in "$old"/*; do
  n=${e##*/}
  [ "$n" = fuse ] && continue
  # Subtrees (pts, shm) as they are; nodes and links copied, so that ptmx
  # finds the pts beside it.
  if [ -d "$e" ] && [ ! -L "$e" ]; then
    mkdir "/dev/$n"
    mount --rbind "$e" "/dev/$n"
  else
    cp -a "$e" /dev/
  fi
done
umount -l "$old"
rmdir "$old"
exec "$@"
