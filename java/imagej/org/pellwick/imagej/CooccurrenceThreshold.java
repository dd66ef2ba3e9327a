package org.pellwick.imagej;

import ij.ImagePlus;
import ij.ImageStack;
import ij.process.ImageProcessor;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import org.pellwick.Choice;
import org.pellwick.Cooccurrence;
import org.pellwick.EntropyThreshold;
import org.pellwick.GrayImage;
import org.pellwick.Samples;

/**
 * The plugin's analysis without its dialog or display, for other plugins and
 * scripts: {@code CooccurrenceThreshold.run(imp, options)} reads the image
 * (its selection, slices and bit depth, as the menu command reads them) and
 * returns the levels, leaving the image as it was.
 */
public final class CooccurrenceThreshold {
    private CooccurrenceThreshold() {}

    /**
     * What to find and what to do with it.
     *
     * @param darkObjects the objects are the levels up to the chosen one
     * @param createMask  make a mask rather than set the threshold range
     * @param wholeStack  one matrix summed over the stack, rather than one per slice
     * @param showResults add a row per level to the Results table
     */
    public record Options(boolean darkObjects, boolean createMask, boolean wholeStack, boolean showResults) {
        /** Bright objects, the threshold range, a level per slice, no Results rows. */
        public static final Options DEFAULT = new Options(false, false, false, false);
    }

    /** The levels found for an image, or why there is none. */
    public static final class Result {
        final List<GrayImage> slices;
        final List<double[]> ranges;  // of each matrix: a slice's, or the stack's; null for 8-bit and RGB
        final Selection selection;
        final double[] range;  // the current slice's, or the stack's
        final int[][] shown;   // the current slice's matrix, or the stack's
        private final int[] levels;
        private final String error;
        private final Choice decisive;  // the shown level's choice by the library, or null
        private final ImageStack stack;
        private final int bitDepth;
        private final boolean wholeStack;

        private Result(ImagePlus imp, boolean wholeStack, List<GrayImage> slices, List<double[]> ranges,
                Selection selection, double[] range, int[][] shown, int[] levels, String error, Choice decisive) {
            this.slices = slices;
            this.decisive = decisive;
            this.ranges = ranges;
            this.selection = selection;
            this.range = range;
            this.shown = shown;
            this.levels = levels;
            this.error = error;
            this.stack = imp.getStack();
            this.bitDepth = imp.getBitDepth();
            this.wholeStack = wholeStack;
        }

        /** Whether a level was found. */
        public boolean found() {
            return error == null;
        }

        /** Why there is no level (one value only, no pixel pairs), or null. */
        public String error() {
            return error;
        }

        /** The level (0..255) of each slice, or one for the whole stack; empty when none was found. */
        public int[] levels() {
            return levels.clone();
        }

        /**
         * The margin of the shown level (the current slice's, or the
         * stack's): near 0 when it lies where the pixels are densest, so that
         * another noise draw may move it; NaN when there is no level, or the
         * slices of a summed stack count different pixels.
         */
        public double margin() {
            return decisive == null ? Double.NaN : decisive.margin();
        }

        /** Whether the shown level's margin is below the library's fragile margin. */
        public boolean fragile() {
            return decisive != null && decisive.fragile();
        }

        /** Whether the levels are of one matrix summed over the stack. */
        public boolean wholeStack() {
            return wholeStack;
        }

        /** The level of a slice (1-based), or the whole stack's; -1 when none was found. */
        public int level(int slice) {
            return levels.length == 0 ? -1 : levels.length == 1 ? levels[0] : levels[slice - 1];
        }

        /**
         * The i-th level in the image's units: for 16-bit images the largest
         * value in the level's bin, for 32-bit ones the bin's upper edge, above
         * which the bright side begins; 8-bit and RGB levels as they are.
         */
        public double value(int i) {
            double[] r = ranges.get(i);
            return r == null ? levels[i] : lastOfLevel(levels[i], r);
        }

        double lastOfLevel(int level, double[] range) {
            if (bitDepth == 16) {
                return GrayImage.lastValueOf(level, (int) range[0], (int) range[1]);
            }
            return level == 255 ? range[1] : range[0] + (level + 1) * ((range[1] - range[0]) / 256.0);
        }

        /** The levels' histogram of the pixels that count, of a slice (1-based) or the stack. */
        int[] histogram(int slice) {
            int[] histogram = new int[256];
            for (int s = 0; s < slices.size(); s++) {
                if (!wholeStack && s != slice - 1) {
                    continue;
                }
                GrayImage levels = slices.get(s);
                boolean[] counted = selection.inside(stack.getProcessor(s + 1));
                for (int i = 0; i < levels.width() * levels.height(); i++) {
                    if (counted == null || counted[i]) {
                        histogram[levels.level(i % levels.width(), i / levels.width())]++;
                    }
                }
            }
            return histogram;
        }

        /** The range of the matrix of a slice (1-based), or the stack's. */
        double[] rangeOf(int slice) {
            return ranges.get(wholeStack ? 0 : slice - 1);
        }

        /** The image's units for levels binned over `range` (null: 8-bit levels). */
        Comparison.Units units(double[] range) {
            if (range == null) {
                return Comparison.Units.LEVELS;
            }
            return new Comparison.Units() {
                @Override
                public double start(int level) {
                    return level == 0 ? range[0] : bitDepth == 16 ? lastOfLevel(level - 1, range) + 1
                            : range[0] + level * ((range[1] - range[0]) / 256.0);
                }

                @Override
                public double last(int level) {
                    return lastOfLevel(level, range);
                }

                @Override
                public String text(double value) {
                    return Result.this.text(value);
                }
            };
        }

        String text(double value) {
            return bitDepth == 16 ? String.valueOf((long) value) : String.format(Locale.ROOT, "%.6g", value);
        }
    }

    static final String NO_PAIRS = "the selection holds no pixel pairs";

    /**
     * Finds the levels of an image (8-bit, 16-bit, 32-bit or RGB; a stack's
     * current slice decides what {@code Result.error()} says), counting only
     * pairs inside its area selection.
     *
     * @throws IllegalArgumentException if the image cannot be thresholded
     */
    public static Result run(ImagePlus imp, Options options) {
        boolean wholeStack = options.wholeStack();
        ImageStack stack = imp.getStack();
        int current = imp.getCurrentSlice();
        Selection selection = Selection.of(imp.getRoi(), imp.getWidth(), imp.getHeight());
        if (selection == null) {
            return new Result(imp, wholeStack, List.of(), List.of(), null, null, null, new int[0], NO_PAIRS, null);
        }
        // 16-bit and 32-bit values are binned into 256 levels over their range.
        boolean binned = imp.getBitDepth() == 16 || imp.getBitDepth() == 32;
        double[] range = binned ? selection.range(stack, wholeStack ? 0 : current) : null;
        List<GrayImage> slices = new ArrayList<>();
        List<double[]> ranges = new ArrayList<>();
        List<int[][]> matrices = new ArrayList<>();
        for (int s = 1; s <= stack.getSize(); s++) {
            ImageProcessor p = stack.getProcessor(s);
            double[] sliceRange = binned && !wholeStack ? selection.range(stack, s) : range;
            GrayImage slice = selection.levels(p, sliceRange);
            slices.add(slice);
            ranges.add(sliceRange);
            matrices.add(slice.cooccurrence(selection.inside(p)));
        }
        if (wholeStack) {
            matrices = List.<int[][]>of(Cooccurrence.sum(matrices));
            ranges.subList(1, ranges.size()).clear();
        }
        int shownIndex = wholeStack ? 0 : current - 1;
        int[][] shown = matrices.get(shownIndex);
        EntropyThreshold.Result shownChoice = EntropyThreshold.choose(shown, 0, 255);
        String error = null;
        if (isEmpty(shown)) {
            error = NO_PAIRS;
        } else if (!shownChoice.found()) {
            // One value only (a flat image or selection): nothing to separate.
            error = "the " + (imp.getRoi() != null && imp.getRoi().isArea() ? "selection" : "image")
                    + " holds one value only: it has no threshold";
        }
        // Each matrix scanned once: the shown one's level is its choice's.
        int[] levels = new int[error == null ? matrices.size() : 0];
        for (int s = 0; s < levels.length; s++) {
            levels[s] = s == shownIndex ? shownChoice.level() : EntropyThreshold.select(matrices.get(s), 0, 255);
        }
        Choice decisive = error == null ? decisive(slices, selection, stack, wholeStack ? -1 : shownIndex) : null;
        return new Result(imp, wholeStack, List.copyOf(slices), ranges, selection, range, shown, levels, error,
                decisive);
    }

    /**
     * The library's choice on one slice's levels (or on every slice's,
     * pooled, for -1), from the same pairs as its matrix, for its margin;
     * null when pooled slices count different pixels (32-bit NaNs), which
     * one mask cannot say.
     */
    private static Choice decisive(List<GrayImage> slices, Selection selection, ImageStack stack, int only) {
        int first = only < 0 ? 0 : only;
        int count = only < 0 ? slices.size() : 1;
        boolean[] inside = selection.inside(stack.getProcessor(first + 1));
        GrayImage one = slices.get(first);
        int area = one.width() * one.height();
        byte[] levels = new byte[area * count];
        for (int s = 0; s < count; s++) {
            if (!Arrays.equals(inside, selection.inside(stack.getProcessor(first + s + 1)))) {
                return null;
            }
            int[] plane = slices.get(first + s).levels();
            for (int i = 0; i < area; i++) {
                levels[s * area + i] = (byte) plane[i];
            }
        }
        byte[] mask = null;
        if (inside != null) {
            mask = new byte[area];
            for (int i = 0; i < area; i++) {
                mask[i] = (byte) (inside[i] ? 1 : 0);
            }
        }
        return Samples.of(Samples.Type.U8, levels, one.width(), one.height()).withPlanes(count)
                .withMask(mask).choose(org.pellwick.Options.DEFAULTS);
    }

    private static boolean isEmpty(int[][] matrix) {
        for (int[] row : matrix) {
            for (int count : row) {
                if (count != 0) {
                    return false;
                }
            }
        }
        return true;
    }
}
