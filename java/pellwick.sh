#!/bin/sh
# pellwick: the image thresholding tool, run from the jar that `cmake --install`
# puts in share/java beside this bin/ folder. JAVA_HOME picks the Java, else
# the java on the PATH.
set -eu
self=$0
# Through links to this script (a link in ~/bin, say) to where it is installed.
while [ -L "$self" ]; do
  target=$(readlink "$self")
  case $target in
    /*) self=$target ;;
    *) self=$(dirname "$self")/$target ;;
  esac
done
jar=$(cd "$(dirname "$self")/../share/java" && pwd)/pellwick.jar
if [ -n "${JAVA_HOME:-}" ]; then
  java=$JAVA_HOME/bin/java
else
  java=java
fi
# The serial collector: the tool reuses each worker's image, so the default
# collector's fresh regions only cost memory; serial runs a batch in half of
# it, a little faster. No performance-data file either. A collector the user
# picks through the JVM's own variables wins (two would stop the JVM).
case " ${JAVA_TOOL_OPTIONS:-} ${JDK_JAVA_OPTIONS:-} " in
  *-XX:+Use*GC*) gc= ;;
  *) gc=-XX:+UseSerialGC ;;
esac
exec "$java" $gc -XX:-UsePerfData -Dpellwick.command="$(basename "$0")" -jar "$jar" "$@"
