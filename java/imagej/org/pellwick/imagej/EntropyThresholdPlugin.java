package org.pellwick.imagej;

import ij.IJ;
import ij.ImagePlus;
import ij.ImageStack;
import ij.Macro;
import ij.Prefs;
import ij.gui.GenericDialog;
import ij.gui.Roi;
import ij.measure.ResultsTable;
import ij.plugin.filter.PlugInFilter;
import ij.process.ByteProcessor;
import ij.process.ColorProcessor;
import ij.process.FloatProcessor;
import ij.process.ImageProcessor;
import ij.process.ShortProcessor;
import java.awt.GraphicsEnvironment;
import java.awt.Rectangle;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.pellwick.Cooccurrence;
import org.pellwick.EntropyThreshold;
import org.pellwick.GrayImage;

/**
 * Image › Adjust › Co-occurrence Entropy Threshold: chooses a level by the
 * exponential conditional entropy of the image's co-occurrence matrix (each
 * pixel with its right and its lower neighbour) and, like ImageJ's own
 * automatic methods, sets the threshold range to the levels above it (or, for
 * dark objects, up to it), or makes a mask.
 *
 * <p>8-bit images use their levels; 16-bit and 32-bit images are binned into
 * 256 levels over their (or the selection's) minimum..maximum, as ImageJ bins
 * them for its own methods (NaNs left out), and the range is set in their
 * values; RGB images are
 * converted to gray by ImageJ's conversion in use (Edit › Options ›
 * Conversions: (R+G+B)/3, or 0.299 R + 0.587 G + 0.114 B when weighted), and
 * always give a mask, since ImageJ keeps no threshold range on RGB images.
 * With a selection only pairs whose two pixels are both inside are counted.
 * Stacks: each slice on its own, or one matrix summed over the stack
 * ("whole stack").
 *
 * <p>Macro options, as the recorder writes them: {@code objects=bright} or
 * {@code objects=dark}, and the keywords {@code create} (make a mask),
 * {@code stack} (one matrix for the whole stack) and {@code show} (a row per
 * slice in the Results table); for example
 * {@code run("Co-occurrence Entropy Threshold...", "objects=dark create");}
 * (the name without "...", of earlier versions, still works).
 */
public class EntropyThresholdPlugin implements PlugInFilter {
    static final String TITLE = "Co-occurrence Entropy Threshold";

    private ImagePlus imp;
    private String command = "";  // "", "scores" or "compare": which menu command ran
    private ImagePlus shownResult;
    // The dialog's last choices, offered again until ImageJ quits, as
    // ImageJ's own commands do.
    private static boolean lastDark;
    private static boolean lastCreateMask;
    private static boolean lastWholeStack;
    private static boolean lastShowResults;

    private boolean dark = lastDark;
    private boolean createMask = lastCreateMask;
    private boolean wholeStack = lastWholeStack;
    private boolean showResults = lastShowResults;
    private int[] levels = new int[0];
    private ImagePlus mask;
    private String error;
    private boolean objectsLow;  // the objects are the levels up to the chosen one

    @Override
    public int setup(String arg, ImagePlus image) {
        if (image == null) {
            IJ.noImage();
            return DONE;
        }
        this.imp = image;
        this.command = arg == null ? "" : arg;
        if (!options(image.getStackSize() > 1)) {
            return DONE;
        }
        return DOES_8G | DOES_16 | DOES_32 | DOES_RGB | NO_CHANGES | NO_UNDO;
    }

    /** Reads the options: from a macro, else (with a display) from a dialog; else the defaults. */
    private boolean options(boolean stack) {
        String macro = Macro.getOptions();
        if (macro != null) {
            return macroOptions(macro);
        }
        if (GraphicsEnvironment.isHeadless()) {
            return true;
        }
        GenericDialog dialog = new GenericDialog(TITLE);
        dialog.addChoice("objects", new String[] {"bright", "dark"}, dark ? "dark" : "bright");
        dialog.addCheckbox("create mask", createMask);
        if (stack) {
            dialog.addCheckbox("stack: one matrix for the whole stack", wholeStack);
        }
        dialog.addCheckbox("show results: a row per slice in the Results table", showResults);
        dialog.addHelp(HELP);
        dialog.showDialog();
        if (dialog.wasCanceled()) {
            return false;
        }
        dark = dialog.getNextChoice().equals("dark");
        createMask = dialog.getNextBoolean();
        if (stack) {
            wholeStack = dialog.getNextBoolean();
        }
        showResults = dialog.getNextBoolean();
        lastShowResults = showResults;
        lastDark = dark;
        lastCreateMask = createMask;
        lastWholeStack = wholeStack;
        return true;
    }

    /**
     * The options as a macro gives them. A value that is not one of the
     * choices is an error that stops the macro, as in ImageJ's own commands,
     * rather than quietly the default.
     */
    public boolean macroOptions(String macro) {
        String objects = Macro.getValue(macro, "objects", "bright");
        if (!objects.equals("bright") && !objects.equals("dark")) {
            refuse("\"" + objects + "\" is not a valid choice for \"objects\": bright or dark");
            Macro.abort();
            return false;
        }
        String words = " " + macro.trim() + " ";
        dark = objects.equals("dark");
        createMask = words.contains(" create ");
        wholeStack = words.contains(" stack ");
        showResults = words.contains(" show ");
        return true;
    }

    /**
     * Whether each run adds its levels to ImageJ's Results table (macro
     * keyword {@code show}), for callers without a dialog.
     *
     * @param show whether to add a row per slice
     */
    public void setShowResults(boolean show) {
        showResults = show;
    }

    /** Sets the options as a macro would, for callers without a dialog. */
    public void setOptions(boolean darkObjects, boolean makeMask, boolean oneMatrixForStack) {
        dark = darkObjects;
        createMask = makeMask;
        wholeStack = oneMatrixForStack;
    }

    @Override
    public void run(ImageProcessor ip) {
        try {
            threshold();
        } catch (IllegalArgumentException | UnsatisfiedLinkError e) {
            refuse(e.getMessage());
        }
    }

    /** The one message of a run that leaves the image as it was, or null. */
    public String error() {
        return error;
    }

    private void refuse(String message) {
        error = message;
        IJ.error(TITLE, message);
    }

    /** The level chosen for the current slice (or the whole stack). */
    public int level() {
        return levels.length == 0 ? -1 : levels.length == 1 ? levels[0]
                : levels[imp.getCurrentSlice() - 1];
    }

    /** The level chosen for each slice (one entry for "whole stack"). */
    public int[] levels() {
        return levels.clone();
    }

    /** The mask made by "create mask" (and for RGB images), or null. */
    public ImagePlus mask() {
        return mask;
    }

    private void threshold() {
        ImageStack stack = imp.getStack();
        Selection selection = Selection.of(imp.getRoi(), imp.getWidth(), imp.getHeight());
        if (selection == null) {
            refuse(NO_PAIRS);
            return;
        }
        // 16-bit and 32-bit values are binned into 256 levels over their range.
        boolean binned = imp.getBitDepth() == 16 || imp.getBitDepth() == 32;
        double[] range = binned ? selection.range(stack, wholeStack ? 0 : imp.getCurrentSlice()) : null;
        List<GrayImage> slices = new ArrayList<>();
        List<double[]> ranges = new ArrayList<>();  // of each matrix: a slice's, or the stack's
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
        }
        int[][] shown = matrices.get(wholeStack ? 0 : imp.getCurrentSlice() - 1);
        if (isEmpty(shown)) {
            refuse(NO_PAIRS);
            return;
        }
        levels = new int[matrices.size()];
        for (int s = 0; s < matrices.size(); s++) {
            levels[s] = EntropyThreshold.select(matrices.get(s), 0, 255);
        }
        if (!EntropyThreshold.choose(shown, 0, 255).found()) {
            // One value only (a flat image or selection): nothing to separate.
            levels = new int[0];
            refuse("the " + (imp.getRoi() != null && imp.getRoi().isArea() ? "selection" : "image")
                    + " holds one value only: it has no threshold");
            return;
        }
        if (!command.isEmpty()) {
            showWhy(slices, selection, shown);
            return;
        }
        report();
        if (showResults) {
            addResults(wholeStack ? java.util.Collections.singletonList(range) : ranges);
        }
        // With an inverting LUT the bright-looking pixels hold the low values:
        // ImageJ's own methods flip the sides then, and so does this one.
        objectsLow = dark != imp.isInvertedLut();
        if (createMask || imp.getBitDepth() == 24) {
            makeMask(slices, selection);
        } else {
            setRange(range);
        }
    }

    static final String NO_PAIRS = "the selection holds no pixel pairs";

    private static final String HELP = "<html><h3>" + TITLE + "</h3>"
            + "<p>Chooses the level N whose two off-diagonal blocks of the co-occurrence matrix (each pixel"
            + " with its right and its lower neighbour) have the highest exponential conditional entropy.</p>"
            + "<p><b>objects</b>: bright ones are the levels above N, dark ones the levels up to N (flipped"
            + " on an image with an inverting LUT). <b>create mask</b>: a mask as Convert to Mask makes it,"
            + " instead of the threshold range. <b>stack</b>: one matrix for the whole stack."
            + " <b>show results</b>: a row per slice in the Results table (level in the image's units"
            + " and bin).</p><p>16- and 32-bit images are binned into 256 levels over their range. With a"
            + " selection, only pairs inside it count. See the README's \"In ImageJ\" section.</p></html>";

    /**
     * The "scores" and "compare" commands: the score curve over the
     * histogram, or the montage beside ImageJ's methods, of the current slice
     * (or the whole stack); the image itself is left alone.
     */
    private void showWhy(List<GrayImage> slices, Selection selection, int[][] matrix) {
        int[] histogram = new int[256];
        for (int s = 0; s < slices.size(); s++) {
            if (!wholeStack && s != imp.getCurrentSlice() - 1) {
                continue;
            }
            GrayImage slice = slices.get(s);
            boolean[] counted = selection.inside(imp.getStack().getProcessor(s + 1));
            for (int i = 0; i < slice.width() * slice.height(); i++) {
                if (counted == null || counted[i]) {
                    histogram[slice.level(i % slice.width(), i / slice.width())]++;
                }
            }
        }
        int level = level();
        if (command.equals("scores")) {
            shownResult = Comparison.scores(imp.getTitle(), EntropyThreshold.scores(matrix), histogram, level)
                    .getImagePlus();
        } else {
            GrayImage shownSlice = slices.get(imp.getCurrentSlice() - 1);
            shownResult = Comparison.montage(imp.getTitle(), shownSlice, Comparison.choices(level, histogram),
                    dark != imp.isInvertedLut());
        }
        if (!GraphicsEnvironment.isHeadless()) {
            shownResult.show();
        }
    }

    /** What the "scores" or "compare" command made: the plot's or the montage's image, or null. */
    public ImagePlus shownResult() {
        return shownResult;
    }

    /**
     * A row per level in the Results table, where macros read them
     * (getResult("Level", row)), in batch mode too: the image, the slice (0
     * for the whole stack), the level in the image's units and its bin.
     */
    private void addResults(List<double[]> ranges) {
        ResultsTable table = ResultsTable.getResultsTable();
        for (int s = 0; s < levels.length; s++) {
            double[] range = ranges.get(s);
            table.incrementCounter();
            table.addValue("Image", imp.getTitle());
            table.addValue("Slice", wholeStack ? 0 : s + 1);
            table.addValue("Level", range == null ? levels[s] : lastOfLevel(levels[s], range));
            table.addValue("Bin", levels[s]);
        }
        table.show("Results");
    }

    /**
     * The level in the image's units: for 16-bit images the largest value in
     * the level's bin, for 32-bit ones the bin's upper edge, above which the
     * bright side begins.
     */
    private double lastOfLevel(int level, double[] range) {
        if (imp.getBitDepth() == 16) {
            return GrayImage.lastValueOf(level, (int) range[0], (int) range[1]);
        }
        return level == 255 ? range[1] : range[0] + (level + 1) * ((range[1] - range[0]) / 256.0);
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

    /** Like ImageJ's own methods: the red overlay over the chosen levels. */
    private void setRange(double[] binnedRange) {
        int level = level();
        ImageProcessor ip = imp.getProcessor();
        double lower;
        double upper;
        if (binnedRange == null) {
            lower = objectsLow ? 0 : level + 1;
            upper = objectsLow ? level : 255;
        } else if (imp.getBitDepth() == 16) {
            int min = (int) binnedRange[0];
            int max = (int) binnedRange[1];
            int firstAbove = GrayImage.lastValueOf(level, min, max) + 1;
            lower = objectsLow ? min : firstAbove;
            upper = objectsLow ? firstAbove - 1 : max;
        } else {
            // Floats: the bin's upper edge splits the range, as ImageJ's own methods split it.
            double edge = lastOfLevel(level, binnedRange);
            lower = objectsLow ? binnedRange[0] : edge;
            upper = objectsLow ? edge : binnedRange[1];
        }
        ip.setThreshold(lower, upper, ImageProcessor.RED_LUT);
        imp.updateAndDraw();
    }

    /** 255 where a pixel is an object (above the level, or up to it when the objects are low), else 0. */
    private void makeMask(List<GrayImage> slices, Selection selection) {
        ImageStack masks = new ImageStack(imp.getWidth(), imp.getHeight());
        for (int s = 0; s < slices.size(); s++) {
            GrayImage slice = slices.get(s);
            int level = levels.length == 1 ? levels[0] : levels[s];
            ByteProcessor m = new ByteProcessor(imp.getWidth(), imp.getHeight());
            Rectangle r = selection.bounds();
            boolean[] inside = selection.inside(imp.getStack().getProcessor(s + 1));
            for (int y = 0; y < r.height; y++) {
                for (int x = 0; x < r.width; x++) {
                    if (inside != null && !inside[y * r.width + x]) {
                        continue;
                    }
                    boolean object = objectsLow ? slice.level(x, y) <= level : slice.level(x, y) > level;
                    m.set(r.x + x, r.y + y, object ? 255 : 0);
                }
            }
            masks.addSlice(imp.getStack().getSliceLabel(s + 1), m);
        }
        mask = new ImagePlus("MASK_" + imp.getTitle(), masks);
        // As Convert to Mask makes it: objects 255, shown white on black with
        // Process › Binary › Options "Black background", else black on white
        // through an inverting LUT.
        if (!Prefs.blackBackground) {
            mask.getProcessor().invertLut();
            masks.setColorModel(mask.getProcessor().getColorModel());
        }
        if (!GraphicsEnvironment.isHeadless()) {
            mask.show();
        }
    }

    /** The levels in ImageJ's log window when there is one; nothing on standard output. */
    private void report() {
        if (IJ.getInstance() == null) {
            return;  // without ImageJ's window the log would be standard output
        }
        String text = levels.length == 1 ? "level " + levels[0]
                : "levels " + Arrays.toString(levels) + " (slice 1 first)";
        IJ.log("Co-occurrence: " + imp.getTitle() + ": " + text);
    }

    /** The pixels taken into account: a selection's bounds and, if not rectangular, its mask. */
    static final class Selection {
        private final Rectangle bounds;
        private final boolean[] inside;

        private Selection(Rectangle bounds, boolean[] inside) {
            this.bounds = bounds;
            this.inside = inside;
        }

        /** The selection clipped to the image, as ImageJ clips it; null if nothing is left. */
        static Selection of(Roi roi, int width, int height) {
            if (roi == null || !roi.isArea()) {
                return new Selection(new Rectangle(width, height), null);
            }
            Rectangle r = roi.getBounds().intersection(new Rectangle(width, height));
            if (r.isEmpty()) {
                return null;
            }
            ImageProcessor m = roi.getMask();
            Rectangle full = roi.getBounds();
            boolean[] inside = null;
            if (m != null) {
                inside = new boolean[r.width * r.height];
                for (int y = 0; y < r.height; y++) {
                    for (int x = 0; x < r.width; x++) {
                        inside[y * r.width + x] = m.get(r.x - full.x + x, r.y - full.y + y) != 0;
                    }
                }
            }
            return new Selection(r, inside);
        }

        Rectangle bounds() {
            return bounds;
        }

        boolean[] inside() {
            return inside;
        }

        private boolean in(int x, int y) {
            return inside == null || inside[y * bounds.width + x];
        }

        /**
         * The minimum and maximum value inside the selection, of one slice (or
         * all for 0), NaNs ignored.
         */
        double[] range(ImageStack stack, int slice) {
            double min = Double.POSITIVE_INFINITY;
            double max = Double.NEGATIVE_INFINITY;
            for (int s = slice == 0 ? 1 : slice; s <= (slice == 0 ? stack.getSize() : slice); s++) {
                ImageProcessor p = stack.getProcessor(s);
                for (int y = 0; y < bounds.height; y++) {
                    for (int x = 0; x < bounds.width; x++) {
                        if (in(x, y)) {
                            double v = p.getf(bounds.x + x, bounds.y + y);
                            if (!Double.isNaN(v)) {
                                min = Math.min(min, v);
                                max = Math.max(max, v);
                            }
                        }
                    }
                }
            }
            return min > max ? new double[] {0, 0} : new double[] {min, max};
        }

        /**
         * The pixels of a slice that count: inside the selection and, in a
         * 32-bit slice, not NaN; null for all of the bounds.
         */
        boolean[] inside(ImageProcessor p) {
            if (!(p instanceof FloatProcessor)) {
                return inside;
            }
            boolean[] counted = null;
            for (int y = 0; y < bounds.height; y++) {
                for (int x = 0; x < bounds.width; x++) {
                    if (Float.isNaN(p.getf(bounds.x + x, bounds.y + y))) {
                        if (counted == null) {
                            counted = inside != null ? inside.clone() : filled(bounds.width * bounds.height);
                        }
                        counted[y * bounds.width + x] = false;
                    }
                }
            }
            return counted != null ? counted : inside;
        }

        private static boolean[] filled(int n) {
            boolean[] all = new boolean[n];
            Arrays.fill(all, true);
            return all;
        }

        /** The levels of the selection's bounding rectangle of one slice; NaNs get level 0. */
        GrayImage levels(ImageProcessor p, double[] binnedRange) {
            ImageProcessor gray = p instanceof ColorProcessor ? p.convertToByteProcessor(false) : p;
            boolean binned = gray instanceof ShortProcessor || gray instanceof FloatProcessor;
            int[] levels = new int[bounds.width * bounds.height];
            for (int y = 0; y < bounds.height; y++) {
                for (int x = 0; x < bounds.width; x++) {
                    double v = gray.getf(bounds.x + x, bounds.y + y);
                    levels[y * bounds.width + x] = !binned ? (int) v
                            : Double.isNaN(v) ? 0 : GrayImage.binOf(v, binnedRange[0], binnedRange[1]);
                }
            }
            return GrayImage.of(bounds.width, bounds.height, levels);
        }
    }
}
