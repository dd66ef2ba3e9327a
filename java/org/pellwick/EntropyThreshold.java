package org.pellwick;

import java.awt.image.BufferedImage;
import java.util.Objects;

/**
 * Gray-level thresholds chosen by the exponential conditional entropy of the
 * two off-diagonal blocks of a co-occurrence matrix (base 2.7182818).
 *
 * <p>For a candidate level t, the matrix splits into the block of rows 0..t
 * with columns above t and the block of rows above t with columns 0..t; the
 * candidate's score sums, over the non-zero cells of each block, the cell's
 * share of its block times 2.7182818 raised to one minus the cell's share of
 * its column inside the block. The chosen level is the lowest one with the
 * highest score above zero.
 *
 * <p>Nothing here writes to any output; the methods are thread-safe and keep
 * no state apart from the loaded native library. The matrix is read, never
 * changed: its top-left 256 x 256 corner is copied, rows and columns beyond
 * it are ignored.
 */
public final class EntropyThreshold {
    /** The number of gray levels, and the side of a matrix. */
    public static final int LEVELS = 256;

    private EntropyThreshold() {}

    /**
     * The level that {@code Threshold.pell_wick(matrix, start, end)} returns:
     * the lowest candidate in {@code start..end} (inclusive) with the highest
     * score above zero, or {@code start} if none scores above zero (use
     * {@link #choose} to tell that case apart). Only candidates 0..254 can
     * score above zero. Unlike {@code Threshold.pell_wick}, which takes any
     * range, the range must lie in 0..255.
     *
     * @param matrix co-occurrence counts, {@code matrix[a][b]} for gray levels
     *     a and b; at least 256 rows of at least 256 elements
     * @param start the lowest candidate level, 0..255
     * @param end the highest candidate level, start..255
     * @return the chosen level, in start..end
     * @throws NullPointerException if the matrix or one of its first 256 rows
     *     is null
     * @throws IllegalArgumentException if the range is not within 0..255 or
     *     start is above end, if the matrix has fewer than 256 rows, or if one
     *     of its first 256 rows is shorter than 256
     * @throws OutOfMemoryError if the native copy cannot be allocated
     * @throws UnsatisfiedLinkError if the native library cannot be loaded
     *     (see {@link NativeLibrary})
     */
    public static int select(int[][] matrix, int start, int end) {
        checkRange(start, end);
        NativeLibrary.load();
        return nativeSelect(matrix, start, end);
    }

    private static void checkRange(int start, int end) {
        if (start < 0 || end > LEVELS - 1 || start > end) {
            throw new IllegalArgumentException("levels " + start + ".." + end + ": the range must lie in 0.."
                    + (LEVELS - 1) + " with start <= end");
        }
    }

    /**
     * A choice of level: the level, its score, and whether any candidate
     * scored above zero at all (when none did, the level is the range's start
     * by convention, not a threshold the matrix supports: an empty or flat
     * image, or a range outside its levels).
     *
     * @param level the chosen level, as {@link #select(int[][], int, int)} returns it
     * @param score the level's score, as {@link #scores(int[][])} gives it
     * @param found whether the level scored above zero
     */
    public record Result(int level, double score, boolean found) {}

    /**
     * The level {@link #select(int[][], int, int)} chooses, with its score and
     * whether it scored above zero, from one scan: as fast as {@code select}.
     *
     * @param matrix as for {@link #select(int[][], int, int)}
     * @param start the lowest candidate level, 0..255
     * @param end the highest candidate level, start..255
     * @return the choice
     * @throws NullPointerException as {@link #select(int[][], int, int)}
     * @throws IllegalArgumentException as {@link #select(int[][], int, int)}
     */
    public static Result choose(int[][] matrix, int start, int end) {
        checkRange(start, end);
        NativeLibrary.load();
        double[] choice = new double[3];
        nativeChoose(matrix, start, end, choice);
        return new Result((int) choice[0], choice[1], choice[2] != 0);
    }

    /**
     * The score of every candidate level: {@code scores(m)[t]} for t =
     * 0..255, exactly (to the bit) the scores that {@link #select(int[][],
     * int, int)} and {@code Threshold.pell_wick} compare. Level 255 has empty
     * blocks and scores 0.0.
     *
     * @param matrix as for {@link #select(int[][], int, int)}
     * @return a new array of 256 scores
     * @throws NullPointerException as {@link #select(int[][], int, int)}
     * @throws IllegalArgumentException as {@link #select(int[][], int, int)}
     */
    public static double[] scores(int[][] matrix) {
        NativeLibrary.load();
        double[] scores = new double[LEVELS];
        nativeScores(matrix, scores);
        return scores;
    }

    /**
     * The level chosen over 0..255 for the image's co-occurrence matrix
     * ({@link Cooccurrence#of(BufferedImage)}).
     *
     * @param image the image, gray or colour
     * @return the chosen level
     * @throws IllegalArgumentException if the image's pixels cannot be mapped
     *     to gray levels, or it is too large for the matrix's counts
     */
    public static int select(BufferedImage image) {
        return select(Cooccurrence.of(Objects.requireNonNull(image, "image is null")), 0,
                LEVELS - 1);
    }

    /**
     * The level chosen for the image, in the image's own units: the same as
     * {@link #select(BufferedImage)} for 8-bit and colour images; for 16-bit
     * gray images, whose levels are bins of their range, the largest value
     * of the chosen bin ({@link GrayImage#value}), so that the values above
     * it are the bright side.
     *
     * @param image the image, gray or colour
     * @return the threshold in the image's units
     * @throws IllegalArgumentException as {@link #select(BufferedImage)}
     */
    public static int selectValue(BufferedImage image) {
        GrayImage gray = GrayImage.of(Objects.requireNonNull(image, "image is null"));
        return gray.value(select(gray));
    }

    /**
     * As {@link #select(BufferedImage)}, for levels already read.
     *
     * @param image the gray levels
     * @return the chosen level
     */
    public static int select(GrayImage image) {
        return select(Objects.requireNonNull(image, "image is null").cooccurrence(), 0,
                LEVELS - 1);
    }

    private static native int nativeSelect(int[][] matrix, int start, int end);

    private static native void nativeScores(int[][] matrix, double[] scores);

    private static native void nativeChoose(int[][] matrix, int start, int end, double[] choice);
}
