package org.pellwick;

/**
 * What {@code java -jar pellwick.jar} does: the jar is a library (the Java
 * API, and the ImageJ plugin in pellwick_imagej.jar), and the command-line
 * tool is a native program, so a user or script that still runs the jar
 * learns where the tool is instead of getting a JVM's "no main manifest
 * attribute".
 */
final class JarNotice {
    private JarNotice() {}

    static final String TEXT = "pellwick.jar holds the Java API and the ImageJ plugin; the command-line tool"
            + " is the native program pellwick (build/cli/pellwick in a build, bin/pellwick once installed),"
            + " with the same options";

    public static void main(String[] args) {
        System.err.println(TEXT);
        // As a refused command line: scripts that ran the jar stop here.
        System.exit(2);
    }
}
