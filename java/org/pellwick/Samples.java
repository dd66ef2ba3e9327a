package org.pellwick;

import java.util.ArrayList;
import java.util.List;
import java.util.Objects;

/**
 * An image, or a stack of planes of one size, as the samples of a Java
 * array, and the native library's calls on it under {@link Options}:
 * {@link #choose}, {@link #objects}, {@link #histogram}, {@link #levels} and
 * {@link #cooccurrence}. Every rule (gray, binning, value ranges, counting,
 * masks, object side, reasons, margin) is the library's; each call copies
 * the arrays it reads, so they may change between calls. Immutable itself.
 *
 * <p>Samples lie row by row, planes one after another, colour channels
 * interleaved (R, G, B[, A]), in the array the sample type names:
 * {@code byte[]} for the 8-bit types, {@code short[]} for the 16-bit ones
 * (unsigned ones as Java's bits, {@code (short) 65535}), {@code int[]} for
 * the 32-bit integers, {@code float[]} and {@code double[]}.
 */
public final class Samples {
    /** Sample types, as {@code pellwick_sample_type}. */
    public enum Type {
        /** 8-bit gray, byte[] (unsigned). */
        U8(1),
        /** 16-bit gray, short[] (unsigned). */
        U16(2),
        /** Signed 16-bit gray, short[]. */
        I16(3),
        /** 32-bit gray, int[] (unsigned). */
        U32(4),
        /** Signed 32-bit gray, int[]. */
        I32(5),
        /** float[]. */
        F32(6),
        /** double[]. */
        F64(7),
        /** 8-bit RGB, byte[]. */
        RGB8(8),
        /** 8-bit RGBA, byte[]; alpha ignored. */
        RGBA8(9),
        /** Signed 8-bit gray, byte[]. */
        I8(10),
        /** 16-bit RGB, short[] (unsigned). */
        RGB16(11),
        /** 16-bit RGBA, short[] (unsigned); alpha ignored. */
        RGBA16(12);

        private final int code;

        Type(int code) {
            this.code = code;
        }
    }

    // A choice's numbers, in the order jni/samples.cpp writes them.
    private static final int CHOICE_DOUBLES = 13 + 256;

    private final Type type;
    private final Object array;
    private final int width;
    private final int height;
    private final int planes;
    private final byte[] mask;

    private Samples(Type type, Object array, int width, int height, int planes, byte[] mask) {
        if (width <= 0 || height <= 0 || planes <= 0) {
            throw new IllegalArgumentException("a " + width + " x " + height + " image of " + planes + " planes");
        }
        this.type = type;
        this.array = array;
        this.width = width;
        this.height = height;
        this.planes = planes;
        this.mask = mask;
    }

    /**
     * One image of {@code width x height} pixels.
     *
     * @param type the sample type
     * @param array the samples, in the array type that {@code type} names
     * @param width the width in pixels
     * @param height the height in pixels
     * @return the image
     * @throws NullPointerException if type or array is null
     * @throws IllegalArgumentException if a size is not positive
     */
    public static Samples of(Type type, Object array, int width, int height) {
        return new Samples(Objects.requireNonNull(type, "type is null"), Objects.requireNonNull(array, "array is null"),
                width, height, 1, null);
    }

    /**
     * The same samples as a stack of {@code planes} planes.
     *
     * @param planes the number of planes
     * @return the stack
     * @throws IllegalArgumentException if planes is not positive
     */
    public Samples withPlanes(int planes) {
        return new Samples(type, array, width, height, planes, mask);
    }

    /**
     * The same samples with a mask: width x height bytes, row by row, non-zero
     * inside, the same for every plane; null for every pixel. A pair counts
     * when both its pixels are inside.
     *
     * @param mask the mask, or null
     * @return the masked image
     */
    public Samples withMask(byte[] mask) {
        return new Samples(type, array, width, height, planes, mask);
    }

    /**
     * The threshold, the planes pooled ({@link Options#separatePlanes()} false).
     *
     * @param options the options
     * @return the choice
     * @throws IllegalArgumentException if the options ask a level per plane,
     *     if the array does not fit the type and sizes, or if the library
     *     refuses the image or options (its text in the message)
     * @throws UnsatisfiedLinkError if the native library cannot be loaded
     */
    public Choice choose(Options options) {
        if (options.separatePlanes()) {
            throw new IllegalArgumentException("separate planes give a choice each: use choosePlanes");
        }
        return choosePlanes(options).get(0);
    }

    /**
     * The thresholds: one per plane with {@link Options#separatePlanes()},
     * else one for the pooled planes.
     *
     * @param options the options
     * @return the choices
     * @throws IllegalArgumentException as {@link #choose}
     */
    public List<Choice> choosePlanes(Options options) {
        NativeLibrary.load();
        int count = options.separatePlanes() ? planes : 1;
        double[] out = new double[Math.multiplyExact(count, CHOICE_DOUBLES)];
        int written = nativeChoose(array, type.code, width, height, planes, mask, options.ints(), options.range(),
                out);
        Choice.Reason[] reasons = Choice.Reason.values();
        List<Choice> choices = new ArrayList<>(written);
        for (int i = 0; i < written; i++) {
            int at = i * CHOICE_DOUBLES;
            double[] scores = new double[256];
            System.arraycopy(out, at + 13, scores, 0, 256);
            choices.add(new Choice(out[at] != 0, (int) out[at + 1], out[at + 2], out[at + 3],
                    valueRange(out, at + 4), reasons[(int) out[at + 8]], (int) out[at + 9], (int) out[at + 10],
                    out[at + 11], out[at + 12] != 0, scores));
        }
        return List.copyOf(choices);
    }

    /**
     * The object mask at a level: width x height x planes bytes, 1 for object
     * pixels ({@link Options#side()}), 0 for the rest; pixels without a level
     * and pixels outside the mask are 0.
     *
     * @param options the options
     * @param choice the choice whose level and value range apply
     * @return the mask
     * @throws IllegalArgumentException as {@link #choose}
     */
    public byte[] objects(Options options, Choice choice) {
        NativeLibrary.load();
        byte[] out = new byte[Math.multiplyExact(Math.multiplyExact(width, height), planes)];
        Choice.ValueRange v = choice.values();
        nativeObjects(array, type.code, width, height, planes, mask, options.ints(), options.range(),
                new double[] {v.binned() ? 1 : 0, v.fixed() ? 1 : 0, v.min(), v.max()}, choice.level(), out);
        return out;
    }

    /**
     * Pixels per level among those that count, over every plane.
     *
     * @param options the options
     * @return 256 counts
     * @throws IllegalArgumentException as {@link #choose}
     */
    public long[] histogram(Options options) {
        NativeLibrary.load();
        long[] counts = new long[256];
        nativeHistogram(array, type.code, width, height, planes, mask, options.ints(), options.range(), counts,
                new double[4]);
        return counts;
    }

    /**
     * The value range that the options bin the counted pixels over, every
     * plane pooled: own, full, fixed or between percentiles.
     *
     * @param options the options
     * @return the range
     * @throws IllegalArgumentException as {@link #choose}
     */
    public Choice.ValueRange valueRange(Options options) {
        NativeLibrary.load();
        double[] values = new double[4];
        nativeHistogram(array, type.code, width, height, planes, mask, options.ints(), options.range(),
                new long[256], values);
        return valueRange(values, 0);
    }

    /**
     * The level of every pixel, row by row, plane by plane (0 for pixels
     * without a level), the planes binned over one range.
     *
     * @param options the options
     * @return width x height x planes levels, unsigned bytes
     * @throws IllegalArgumentException as {@link #choose}
     */
    public byte[] levels(Options options) {
        return levels(options, new double[4]);
    }

    /** As {@link #levels(Options)}; values receives binned, fixed, min and max. */
    byte[] levels(Options options, double[] values) {
        NativeLibrary.load();
        byte[] levels = new byte[Math.multiplyExact(Math.multiplyExact(width, height), planes)];
        nativeLevels(array, type.code, width, height, planes, mask, options.ints(), options.range(), levels, values);
        return levels;
    }

    /**
     * The co-occurrence counts of the levels, {@code [a * 256 + b]}: pixels
     * of level a beside pixels of level b, both inside, the planes pooled.
     *
     * @param options the options
     * @return 65536 counts
     * @throws IllegalArgumentException as {@link #choose}
     */
    public long[] cooccurrence(Options options) {
        NativeLibrary.load();
        long[] counts = new long[256 * 256];
        nativeCooccurrence(array, type.code, width, height, planes, mask, options.ints(), options.range(), counts,
                new double[4]);
        return counts;
    }

    static String reasonText(int reason) {
        NativeLibrary.load();
        return nativeReasonText(reason);
    }

    private static Choice.ValueRange valueRange(double[] n, int at) {
        return new Choice.ValueRange(n[at] != 0, n[at + 1] != 0, n[at + 2], n[at + 3]);
    }

    private static native int nativeChoose(Object samples, int type, int width, int height, int planes, byte[] mask,
            int[] options, double[] range, double[] out);

    private static native void nativeObjects(Object samples, int type, int width, int height, int planes,
            byte[] mask, int[] options, double[] range, double[] values, int level, byte[] out);

    private static native void nativeHistogram(Object samples, int type, int width, int height, int planes,
            byte[] mask, int[] options, double[] range, long[] counts, double[] values);

    private static native void nativeLevels(Object samples, int type, int width, int height, int planes,
            byte[] mask, int[] options, double[] range, byte[] levels, double[] values);

    private static native void nativeCooccurrence(Object samples, int type, int width, int height, int planes,
            byte[] mask, int[] options, double[] range, long[] counts, double[] values);

    private static native String nativeReasonText(int reason);
}
