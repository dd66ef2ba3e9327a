package org.pellwick.tools;

import java.io.EOFException;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.Locale;

/**
 * What the command-line tools share: the one-line failure and its exit
 * status, reasons in a few words, paths and numbers from the command line.
 */
final class Cli {
    private Cli() {}

    /** A refused input, output or command line: one line for the user. */
    static final class Failure extends Exception {
        private static final long serialVersionUID = 1L;

        Failure(String message) {
            super(message);
        }
    }

    /** A tool's work: its exit status. */
    interface Tool {
        int run() throws Failure;
    }

    /**
     * Runs a tool's main: its status, or 2 with one line on standard error
     * (never a stack trace) for whatever stopped it; then exits.
     */
    static void main(String name, Tool tool) {
        PrintStream err = System.err;
        int status;
        String said = "";
        try {
            status = tool.run();
        } catch (Failure e) {
            said = e.getMessage();
            err.println(name + ": " + said);
            status = 2;
        } catch (OutOfMemoryError e) {
            err.println(name + ": out of memory (give Java more with -Xmx)");
            status = 2;
        } catch (LinkageError e) {
            err.println(name + ": " + reason(e));
            status = 2;
        } catch (RuntimeException e) {
            err.println(name + ": internal error: " + reason(e));
            status = 2;
        }
        // A result that never reached standard output (a full disk, a closed
        // pipe) is a failure: 2, or 1 where the tool already said part failed.
        System.out.flush();
        if (System.out.checkError() && !said.startsWith(STDOUT_LOST) && !said.startsWith("-: ")) {
            err.println(name + ": " + STDOUT_LOST + "; the results are lost");
            status = status == 0 ? 2 : status;
        }
        System.exit(status);
    }

    /** The name that begins the image tool's messages: the launcher's command, or the class's name. */
    static String toolName() {
        String launcher = System.getProperty("pellwick.command", "");
        return launcher.isBlank() ? "ThresholdImage" : launcher;
    }

    /**
     * The image tool's command as the user typed it, for its usage: the
     * launcher's name, "java -jar NAME.jar", or the class's name.
     */
    static String command() {
        String launcher = System.getProperty("pellwick.command", "");
        if (!launcher.isBlank()) {
            return launcher;
        }
        String first = System.getProperty("sun.java.command", "").split(" ", 2)[0];
        if (first.endsWith(".jar")) {
            return "java -jar " + first.substring(Math.max(first.lastIndexOf('/'), first.lastIndexOf('\\')) + 1);
        }
        return "ThresholdImage";
    }

    static final String STDOUT_LOST = "standard output: cannot be written";

    /**
     * Text that is no result (help, the version) on standard output, past
     * System.out: a reader that stops early (`--help | head`) loses nothing
     * that the check of System.out at exit should report.
     */
    static void say(String text) {
        PrintStream out = new PrintStream(new java.io.FileOutputStream(java.io.FileDescriptor.out), true);
        out.println(text);
    }

    static Failure usage(String message) {
        return new Failure(message + " (see --help)");
    }

    /** An integer argument in min..max. */
    static int integer(String text, String what, int min, int max) throws Failure {
        try {
            int value = Integer.parseInt(text);
            if (value >= min && value <= max) {
                return value;
            }
        } catch (NumberFormatException e) {
            // Reported below.
        }
        throw usage(what + " must be an integer in " + min + ".." + max + ", not '" + text + "'");
    }

    /**
     * A path from the command line; names this locale cannot encode, and
     * names whose bytes are not in its encoding (which Java cannot give back
     * to the system), are refused. Java shows such bytes as U+FFFD, which a
     * valid name may also hold: a name with U+FFFD is taken when it names a
     * file that exists.
     */
    static Path path(String name) throws Failure {
        return path(name, false);
    }

    /** As {@link #path(String)}; `exact`: the name was decoded strictly (a list's line), its U+FFFD its own. */
    static Path path(String name, boolean exact) throws Failure {
        String encoding = System.getProperty("sun.jnu.encoding", "");
        boolean utf8 = encoding.equalsIgnoreCase("UTF-8");
        try {
            Path path = Path.of(name);
            if (name.indexOf('\uFFFD') < 0 || (utf8 && (exact || Files.exists(path, LinkOption.NOFOLLOW_LINKS)))) {
                return path;
            }
        } catch (InvalidPathException e) {
            // Reported below.
        }
        throw new Failure(name + ": the file name cannot be used in this locale's encoding ("
                + encoding + (utf8 ? "): its bytes are not UTF-8; rename the file"
                        : "; try LC_ALL=C.UTF-8)"));
    }

    /** An output's path: a name that ends in a separator names a folder, not a file. */
    static Path outputPath(String name) throws Failure {
        if (name.endsWith("/") || name.endsWith(java.io.File.separator)) {
            throw new Failure(name + ": cannot be written (a folder, not a file name)");
        }
        return path(name);
    }

    /**
     * One JSON object on one line from name, value pairs: strings (null
     * for JSON's null, everything outside printable ASCII escaped, so that any
     * encoding of standard output carries it), integers, booleans, and
     * doubles with one decimal.
     */
    static String json(Object... pairs) {
        StringBuilder out = new StringBuilder("{");
        for (int i = 0; i < pairs.length; i += 2) {
            out.append(i == 0 ? "" : ", ");
            quote(out, (String) pairs[i]);
            out.append(": ");
            Object value = pairs[i + 1];
            if (value == null) {
                out.append("null");
            } else if (value instanceof Double d) {
                out.append(millis(d));
            } else if (value instanceof Integer n) {
                out.append(n.intValue());
            } else if (value instanceof Boolean b) {
                out.append(b.booleanValue());
            } else {
                quote(out, value.toString());
            }
        }
        return out.append('}').toString();
    }

    private static void quote(StringBuilder out, String text) {
        out.append('"');
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c == '"' || c == '\\') {
                out.append('\\').append(c);
            } else if (c < 0x20 || c > 0x7E) {
                out.append(String.format(Locale.ROOT, "\\u%04x", (int) c));
            } else {
                out.append(c);
            }
        }
        out.append('"');
    }

    /**
     * Whether standard error is a terminal. Java 17 can only ask about
     * standard input and output together ({@link System#console}); on Linux
     * the descriptor itself tells.
     */
    static boolean stderrIsTerminal() {
        return isTerminal(2);
    }

    /** Whether standard output is a terminal (see {@link #stderrIsTerminal}). */
    static boolean stdoutIsTerminal() {
        return isTerminal(1);
    }

    private static boolean isTerminal(int descriptor) {
        try {
            Path target = Files.readSymbolicLink(Path.of("/proc/self/fd/" + descriptor));
            String name = target.toString();
            return name.startsWith("/dev/pts/") || name.startsWith("/dev/tty") || name.equals("/dev/console");
        } catch (IOException | UnsupportedOperationException | SecurityException | InvalidPathException e) {
            return System.console() != null;
        }
    }

    /** Milliseconds with one decimal and a point, whatever the locale. */
    static String millis(double ms) {
        return String.format(Locale.ROOT, "%.1f", ms);
    }

    /** The reason of an exception in a few words, never empty. */
    static String reason(Throwable e) {
        Throwable root = e;
        while (root.getCause() != null && root.getCause() != root) {
            root = root.getCause();
        }
        if (root instanceof EOFException) {
            return "unexpected end of file";
        }
        if (root instanceof NoSuchFileException) {
            return "no such file";
        }
        if (root instanceof AccessDeniedException) {
            return "permission denied";
        }
        if (root instanceof FileSystemException f && f.getReason() != null) {
            return f.getReason();
        }
        String message = root.getMessage();
        if (message == null || message.isBlank()) {
            return root.getClass().getSimpleName();
        }
        return message.replace('\n', ' ').replace('\r', ' ');
    }
}
