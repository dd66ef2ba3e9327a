package org.pellwick.testing;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/** Runs child processes, a JVM like this one in particular, and keeps their output. */
public final class Jvm {
    /** What a child process left behind. */
    public record Run(int exitCode, byte[] stdout, String stderr) {
        public String out() {
            return new String(stdout, StandardCharsets.ISO_8859_1);
        }
    }

    private Jvm() {}

    // From java.home: ProcessHandle.info() trips -Xcheck:jni in the JDK's own code
    // once the command line has more than about 30 arguments.
    public static final String JAVA = Path.of(System.getProperty("java.home"), "bin", "java").toString();

    /** Runs {@code mainClass} with -Xcheck:jni in the given JVM, on this test's class path. */
    public static Run java(String java, Map<String, String> environment, String mainClass, String... args) {
        List<String> command = new ArrayList<>(List.of(java, "-Xcheck:jni",
                "-Djava.library.path=" + System.getProperty("java.library.path"),
                "-cp", System.getProperty("java.class.path"), mainClass));
        command.addAll(List.of(args));
        return run(command, environment);
    }

    public static Run java(String mainClass, String... args) {
        return java(JAVA, Map.of(), mainClass, args);
    }

    /** The command that runs {@code mainClass} in a JVM like this one, on this test's class path. */
    public static List<String> command(List<String> jvmOptions, String mainClass, String... args) {
        List<String> command = new ArrayList<>(List.of(JAVA, "-Xcheck:jni"));
        command.addAll(jvmOptions);
        command.addAll(List.of("-cp", System.getProperty("java.class.path"), mainClass));
        command.addAll(List.of(args));
        return command;
    }

    /** Starts a command in the background, its output discarded and its errors kept in {@code stderr}. */
    public static Process start(List<String> command, Path workingDir, Path stderr) {
        try {
            ProcessBuilder builder = new ProcessBuilder(command)
                    .redirectOutput(ProcessBuilder.Redirect.DISCARD)
                    .redirectError(stderr.toFile());
            if (workingDir != null) {
                builder.directory(workingDir.toFile());
            }
            return builder.start();
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    public static Run run(List<String> command, Map<String, String> environment) {
        return run(command, environment, null);
    }

    public static Run run(List<String> command, Map<String, String> environment, Path workingDir) {
        return run(command, environment, workingDir, null);
    }

    /** The exit code of a run killed for running past its limit. */
    public static final int KILLED = -1;

    /**
     * As {@link #run(List, Map, Path)}; a command still running after
     * `limit` (null: none) is killed with its children, its exit code
     * {@link #KILLED}: a hang fails its test instead of holding up the suite.
     */
    public static Run run(List<String> command, Map<String, String> environment, Path workingDir,
            java.time.Duration limit) {
        try {
            Path out = Files.createTempFile("pellwick-out", ".bin");
            Path err = Files.createTempFile("pellwick-err", ".txt");
            try {
                ProcessBuilder builder = new ProcessBuilder(command)
                        .redirectOutput(out.toFile())
                        .redirectError(err.toFile());
                builder.environment().putAll(environment);
                if (workingDir != null) {
                    builder.directory(workingDir.toFile());
                }
                Process process = builder.start();
                int code;
                if (limit == null) {
                    code = process.waitFor();
                } else if (process.waitFor(limit.toMillis(), java.util.concurrent.TimeUnit.MILLISECONDS)) {
                    code = process.exitValue();
                } else {
                    process.descendants().forEach(ProcessHandle::destroyForcibly);
                    process.destroyForcibly().waitFor();
                    code = KILLED;
                }
                return new Run(code, Files.readAllBytes(out), Files.readString(err)
                        + (code == KILLED ? "(killed: still running after " + limit + ")\n" : ""));
            } finally {
                Files.deleteIfExists(out);
                Files.deleteIfExists(err);
            }
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new IllegalStateException(e);
        }
    }
}
