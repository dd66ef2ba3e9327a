package org.pellwick.tools;

import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.MethodType;

/**
 * The scan with its progress text on standard output: the compatible entry
 * point {@code Threshold.pell_wick}, which must stay in the unnamed package
 * (its native name is fixed), where no named package can name it; so it is
 * looked up once, by name.
 */
final class ProgressText {
    private ProgressText() {}

    private static MethodHandle pellWick;

    /** {@code Threshold.pell_wick(matrix, start, end)}, progress text and all. */
    static int pellWick(int[][] matrix, int start, int end) throws Cli.Failure {
        try {
            return (int) handle().invokeExact(matrix, start, end);
        } catch (RuntimeException | Error e) {
            throw e;
        } catch (Throwable e) {
            throw new IllegalStateException(e);
        }
    }

    private static synchronized MethodHandle handle() throws Cli.Failure {
        if (pellWick == null) {
            try {
                pellWick = MethodHandles.publicLookup().findStatic(Class.forName("Threshold"), "pell_wick",
                        MethodType.methodType(int.class, int[][].class, int.class, int.class));
            } catch (ReflectiveOperationException e) {
                throw new Cli.Failure("the jar's Threshold class is missing (" + Cli.reason(e) + ")");
            }
        }
        return pellWick;
    }
}
