package org.pellwick.imagej;

import ij.IJ;
import ij.ImagePlus;
import ij.ImageStack;
import ij.Macro;
import ij.Prefs;
import ij.gui.GenericDialog;
import ij.gui.Roi;
import ij.measure.ResultsTable;
import ij.gui.DialogListener;
import ij.gui.ImageRoi;
import ij.gui.Overlay;
import ij.plugin.filter.ExtendedPlugInFilter;
import ij.plugin.filter.PlugInFilterRunner;
import ij.process.ByteProcessor;
import ij.process.ColorProcessor;
import ij.process.FloatProcessor;
import ij.process.ImageProcessor;
import ij.process.ShortProcessor;
import java.awt.AWTEvent;
import java.awt.GraphicsEnvironment;
import java.awt.Rectangle;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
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
 * <p>The dialog shows every level's score over the histogram and previews
 * the range on the image (an overlay on RGB images); switching the preview
 * off, Cancel, and OK before making a mask put back what the image showed.
 *
 * <p>Macro options, as the recorder writes them: {@code objects=bright} or
 * {@code objects=dark}, and the keywords {@code create} (make a mask),
 * {@code stack} (one matrix for the whole stack) and {@code show} (a row per
 * slice in the Results table); for example
 * {@code run("Co-occurrence Entropy Threshold...", "objects=dark create");}
 * (the name without "...", of earlier versions, still works).
 */
public class EntropyThresholdPlugin implements ExtendedPlugInFilter, DialogListener {
    static final String TITLE = "Co-occurrence Entropy Threshold";
    private static final int FLAGS = DOES_8G | DOES_16 | DOES_32 | DOES_RGB | NO_CHANGES | NO_UNDO;

    private ImagePlus imp;
    private String command = "";  // "", "scores" or "compare": which menu command ran
    private ImagePlus shownResult;
    // The dialog's last choices, offered again until ImageJ quits, as
    // ImageJ's own commands do.
    private static boolean lastDark;
    private static boolean lastCreateMask;
    private static boolean lastWholeStack;
    private static boolean lastShowResults;

    private volatile boolean dark = lastDark;
    private volatile boolean createMask = lastCreateMask;
    private volatile boolean wholeStack = lastWholeStack;
    private boolean showResults = lastShowResults;
    private int[] levels = new int[0];
    private ImagePlus mask;
    private String error;
    private boolean objectsLow;  // the objects are the levels up to the chosen one

    // While the dialog is open, run() previews; what the image showed before
    // is put back when the preview is switched off, on Cancel and before OK's run.
    private volatile boolean inDialog;
    private Shown before;
    private final Map<Boolean, Pass> passes = new HashMap<>();  // by "whole stack", while the dialog is open
    private ScoreCurve curve;

    @Override
    public int setup(String arg, ImagePlus image) {
        if (image == null) {
            IJ.noImage();
            return DONE;
        }
        this.imp = image;
        this.command = arg == null ? "" : arg;
        return FLAGS;
    }

    @Override
    public int showDialog(ImagePlus image, String name, PlugInFilterRunner runner) {
        return options(image.getStackSize() > 1, runner) ? FLAGS : DONE;
    }

    @Override
    public void setNPasses(int passes) {
        // The whole stack is done in one run.
    }

    /** Reads the options: from a macro, else (with a display) from a dialog; else the defaults. */
    private boolean options(boolean stack, PlugInFilterRunner runner) {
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
        boolean main = command.isEmpty();
        inDialog = main;
        if (main) {
            curve = new ScoreCurve();
            dialog.addPanel(curve);
            updateCurve();
            if (runner != null) {
                dialog.addPreviewCheckbox(runner);
            }
            dialog.addDialogListener(this);
            before = Shown.of(imp);
        }
        dialog.addHelp(HELP);
        try {
            dialog.showDialog();
        } finally {
            inDialog = false;
        }
        if (main) {
            before.restore(imp);
        }
        if (dialog.wasCanceled()) {
            return false;
        }
        dialogItemChanged(dialog, null);
        lastShowResults = showResults;
        lastDark = dark;
        lastCreateMask = createMask;
        lastWholeStack = wholeStack;
        return true;
    }

    /**
     * Takes the dialog's choices; switching the preview off puts back what the
     * image showed, and the score curve follows "whole stack".
     */
    @Override
    public boolean dialogItemChanged(GenericDialog dialog, AWTEvent event) {
        dark = dialog.getNextChoice().equals("dark");
        createMask = dialog.getNextBoolean();
        if (imp.getStackSize() > 1) {
            wholeStack = dialog.getNextBoolean();
        }
        showResults = dialog.getNextBoolean();
        if (event != null) {
            if (!dialog.isPreviewActive() && before != null) {
                before.restore(imp);
            }
            updateCurve();
        }
        return true;
    }

    private void updateCurve() {
        if (curve == null) {
            return;
        }
        Pass pass = pass(wholeStack);
        curve.show(pass.error == null ? Comparison.scores(imp.getTitle(), EntropyThreshold.scores(pass.shown),
                pass.histogram(imp, wholeStack), pass.shownLevel(imp), units(pass.range)) : null, pass.error);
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
            if (inDialog) {
                preview();
            } else {
                threshold();
            }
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

    /**
     * What a run works on: each slice's levels, the pixels that count, the
     * value range that 16- and 32-bit data are binned over, a matrix per slice
     * (or one for the whole stack) and its level; or the one message that
     * says why there is no level.
     */
    private static final class Pass {
        final List<GrayImage> slices = new ArrayList<>();
        final List<double[]> ranges = new ArrayList<>();  // of each matrix: a slice's, or the stack's
        Selection selection;
        double[] range;  // the current slice's, or the stack's; null for 8-bit and RGB data
        List<int[][]> matrices = new ArrayList<>();
        int[] levels = new int[0];
        int[][] shown;   // the current slice's matrix, or the stack's
        String error;

        int shownLevel(ImagePlus imp) {
            return levels.length == 1 ? levels[0] : levels[imp.getCurrentSlice() - 1];
        }

        /** The levels' histogram of the pixels that count, of the current slice or the stack. */
        int[] histogram(ImagePlus imp, boolean wholeStack) {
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
            return histogram;
        }
    }

    private synchronized Pass pass(boolean wholeStack) {
        Pass known = passes.get(wholeStack);
        if (known != null) {
            return known;
        }
        Pass pass = new Pass();
        if (inDialog) {
            passes.put(wholeStack, pass);
        }
        ImageStack stack = imp.getStack();
        pass.selection = Selection.of(imp.getRoi(), imp.getWidth(), imp.getHeight());
        if (pass.selection == null) {
            pass.error = NO_PAIRS;
            return pass;
        }
        // 16-bit and 32-bit values are binned into 256 levels over their range.
        boolean binned = imp.getBitDepth() == 16 || imp.getBitDepth() == 32;
        pass.range = binned ? pass.selection.range(stack, wholeStack ? 0 : imp.getCurrentSlice()) : null;
        for (int s = 1; s <= stack.getSize(); s++) {
            ImageProcessor p = stack.getProcessor(s);
            double[] sliceRange = binned && !wholeStack ? pass.selection.range(stack, s) : pass.range;
            GrayImage slice = pass.selection.levels(p, sliceRange);
            pass.slices.add(slice);
            pass.ranges.add(sliceRange);
            pass.matrices.add(slice.cooccurrence(pass.selection.inside(p)));
        }
        if (wholeStack) {
            pass.matrices = List.<int[][]>of(Cooccurrence.sum(pass.matrices));
            pass.ranges.subList(1, pass.ranges.size()).clear();
        }
        pass.shown = pass.matrices.get(wholeStack ? 0 : imp.getCurrentSlice() - 1);
        if (isEmpty(pass.shown)) {
            pass.error = NO_PAIRS;
            return pass;
        }
        if (!EntropyThreshold.choose(pass.shown, 0, 255).found()) {
            // One value only (a flat image or selection): nothing to separate.
            pass.error = "the " + (imp.getRoi() != null && imp.getRoi().isArea() ? "selection" : "image")
                    + " holds one value only: it has no threshold";
            return pass;
        }
        pass.levels = new int[pass.matrices.size()];
        for (int s = 0; s < pass.matrices.size(); s++) {
            pass.levels[s] = EntropyThreshold.select(pass.matrices.get(s), 0, 255);
        }
        return pass;
    }

    private void threshold() {
        Pass pass = pass(wholeStack);
        if (pass.error != null) {
            // No threshold is an outcome, not a failure: said in the log, the
            // image left as it was, and a macro goes on (as with ImageJ's own methods).
            levels = new int[0];
            error = pass.error;
            IJ.log("Co-occurrence: " + imp.getTitle() + ": no threshold (" + pass.error + ")");
            if (showResults && command.isEmpty()) {
                ResultsTable table = ResultsTable.getResultsTable();
                table.incrementCounter();
                table.addValue("Image", imp.getTitle());
                table.addValue("Slice", 0);
                table.addValue("Level", Double.NaN);
                table.addValue("Bin", Double.NaN);
                table.show("Results");
            }
            return;
        }
        levels = pass.levels;
        if (!command.isEmpty()) {
            showWhy(pass);
            return;
        }
        report(pass.ranges);
        if (showResults) {
            addResults(pass.ranges);
        }
        // With an inverting LUT the bright-looking pixels hold the low values:
        // ImageJ's own methods flip the sides then, and so does this one.
        objectsLow = dark != imp.isInvertedLut();
        if (createMask || imp.getBitDepth() == 24) {
            makeMask(pass.slices, pass.selection);
        } else {
            setRange(pass.range);
        }
    }

    /**
     * The objects on the image while the dialog is open: the threshold's red
     * overlay, or on RGB images (which keep no threshold) a red overlay of
     * the mask; nothing when there is no level.
     */
    private void preview() {
        Pass pass = pass(wholeStack);
        before.restore(imp);
        if (pass.error != null) {
            return;
        }
        levels = pass.levels;
        objectsLow = dark != imp.isInvertedLut();
        if (imp.getBitDepth() != 24) {
            setRange(pass.range);
            return;
        }
        GrayImage slice = pass.slices.get(imp.getCurrentSlice() - 1);
        Rectangle r = pass.selection.bounds();
        boolean[] inside = pass.selection.inside(imp.getProcessor());
        ColorProcessor red = new ColorProcessor(r.width, r.height);
        int level = level();
        for (int i = 0; i < r.width * r.height; i++) {
            int v = slice.level(i % r.width, i / r.width);
            boolean object = (inside == null || inside[i]) && GrayImage.isObject(v, level, objectsLow);
            red.set(i, object ? 0xff0000 : 0);
        }
        ImageRoi objects = new ImageRoi(r.x, r.y, red);
        objects.setZeroTransparent(true);
        objects.setOpacity(0.6);
        Overlay overlay = before.overlay == null ? new Overlay() : before.overlay.duplicate();
        overlay.add(objects);
        imp.setOverlay(overlay);
    }

    /** What the image showed before the preview: its threshold range and overlay. */
    private static final class Shown {
        final double lower;
        final double upper;
        final int lutUpdate;
        final Overlay overlay;

        private Shown(double lower, double upper, int lutUpdate, Overlay overlay) {
            this.lower = lower;
            this.upper = upper;
            this.lutUpdate = lutUpdate;
            this.overlay = overlay;
        }

        static Shown of(ImagePlus imp) {
            ImageProcessor ip = imp.getProcessor();
            Overlay overlay = imp.getOverlay();
            return new Shown(ip.getMinThreshold(), ip.getMaxThreshold(), ip.getLutUpdateMode(),
                    overlay == null ? null : overlay.duplicate());
        }

        void restore(ImagePlus imp) {
            ImageProcessor ip = imp.getProcessor();
            if (lower == ImageProcessor.NO_THRESHOLD) {
                ip.resetThreshold();
            } else {
                ip.setThreshold(lower, upper, lutUpdate);
            }
            imp.setOverlay(overlay == null ? null : overlay.duplicate());
            imp.updateAndDraw();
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
            + " and bin). <b>Preview</b>: the range on the image while the dialog is open; Cancel"
            + " leaves the image as it was. The curve is every level's score over the histogram.</p>"
            + "<p>16- and 32-bit images are binned into 256 levels over their range. With a"
            + " selection, only pairs inside it count. See the README's \"In ImageJ\" section.</p></html>";

    /**
     * The "scores" and "compare" commands: the score curve over the
     * histogram, or the montage beside ImageJ's methods, of the current slice
     * (or the whole stack); the image itself is left alone.
     */
    private void showWhy(Pass pass) {
        int[] histogram = pass.histogram(imp, wholeStack);
        int level = level();
        if (command.equals("scores")) {
            shownResult = Comparison.scores(imp.getTitle(), EntropyThreshold.scores(pass.shown), histogram, level,
                    units(pass.range)).getImagePlus();
        } else {
            GrayImage shownSlice = pass.slices.get(imp.getCurrentSlice() - 1);
            shownResult = Comparison.montage(imp.getTitle(), shownSlice, Comparison.choices(level, histogram),
                    dark != imp.isInvertedLut(), units(pass.ranges.get(wholeStack ? 0 : imp.getCurrentSlice() - 1)));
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
                    boolean object = GrayImage.isObject(slice.level(x, y), level, objectsLow);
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

    /**
     * The levels in ImageJ's log window when there is one, in the image's
     * units with their bins for 16- and 32-bit data; nothing on standard output.
     */
    private void report(List<double[]> ranges) {
        if (IJ.getInstance() == null) {
            return;  // without ImageJ's window the log would be standard output
        }
        List<String> each = new ArrayList<>();
        for (int s = 0; s < levels.length; s++) {
            double[] range = ranges.get(s);
            each.add(range == null ? String.valueOf(levels[s])
                    : units(lastOfLevel(levels[s], range)) + " (bin " + levels[s] + ")");
        }
        String text = levels.length == 1 ? "level " + each.get(0)
                : "levels " + String.join(", ", each) + " (slice 1 first)";
        IJ.log("Co-occurrence: " + imp.getTitle() + ": " + text);
    }

    /** The image's units for levels binned over `range` (null: 8-bit levels). */
    private Comparison.Units units(double[] range) {
        if (range == null) {
            return Comparison.Units.LEVELS;
        }
        return new Comparison.Units() {
            @Override
            public double start(int level) {
                return level == 0 ? range[0] : imp.getBitDepth() == 16 ? lastOfLevel(level - 1, range) + 1
                        : range[0] + level * ((range[1] - range[0]) / 256.0);
            }

            @Override
            public double last(int level) {
                return lastOfLevel(level, range);
            }

            @Override
            public String text(double value) {
                return units(value);
            }
        };
    }

    private String units(double value) {
        return imp.getBitDepth() == 16 ? String.valueOf((long) value)
                : String.format(java.util.Locale.ROOT, "%.6g", value);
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
