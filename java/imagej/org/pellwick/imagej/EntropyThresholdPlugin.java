package org.pellwick.imagej;

import ij.IJ;
import ij.ImagePlus;
import ij.ImageStack;
import ij.Macro;
import ij.Prefs;
import ij.gui.GenericDialog;
import ij.gui.DialogListener;
import ij.gui.ImageRoi;
import ij.gui.Overlay;
import ij.measure.ResultsTable;
import ij.plugin.filter.ExtendedPlugInFilter;
import ij.plugin.filter.PlugInFilterRunner;
import ij.process.ByteProcessor;
import ij.process.ColorProcessor;
import ij.process.ImageProcessor;
import java.awt.AWTEvent;
import java.awt.GraphicsEnvironment;
import java.awt.Rectangle;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import org.pellwick.EntropyThreshold;
import org.pellwick.GrayImage;
import org.pellwick.imagej.CooccurrenceThreshold.Options;
import org.pellwick.imagej.CooccurrenceThreshold.Result;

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

    ImagePlus imp;
    // The dialog's last choices, offered again until ImageJ quits, as
    // ImageJ's own commands do.
    private static Options last = Options.DEFAULT;

    volatile Options options = last;
    private int[] levels = new int[0];
    private ImagePlus mask;
    private String error;
    private boolean objectsLow;  // the objects are the levels up to the chosen one

    // While the dialog is open, run() previews; what the image showed before
    // is put back when the preview is switched off, on Cancel and before OK's run.
    private volatile boolean inDialog;
    private Shown before;
    private final Map<Boolean, Result> results = new HashMap<>();  // by "whole stack", while the dialog is open
    private ScoreCurve curve;

    @Override
    public int setup(String arg, ImagePlus image) {
        if (image == null) {
            IJ.noImage();
            return DONE;
        }
        this.imp = image;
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
        dialog.addChoice("objects", new String[] {"bright", "dark"}, options.darkObjects() ? "dark" : "bright");
        dialog.addCheckbox("create mask", options.createMask());
        if (stack) {
            dialog.addCheckbox("stack: one matrix for the whole stack", options.wholeStack());
        }
        dialog.addCheckbox("show results: a row per slice in the Results table", options.showResults());
        boolean previews = previews();
        inDialog = previews;
        if (previews) {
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
        if (previews) {
            before.restore(imp);
        }
        if (dialog.wasCanceled()) {
            return false;
        }
        dialogItemChanged(dialog, null);
        last = options;
        return true;
    }

    /**
     * Whether the dialog shows the score curve and previews the range: the
     * commands that only show a picture leave the image alone.
     */
    boolean previews() {
        return true;
    }

    /**
     * Takes the dialog's choices; switching the preview off puts back what the
     * image showed, and the score curve follows "whole stack".
     */
    @Override
    public boolean dialogItemChanged(GenericDialog dialog, AWTEvent event) {
        boolean dark = dialog.getNextChoice().equals("dark");
        boolean createMask = dialog.getNextBoolean();
        boolean wholeStack = imp.getStackSize() > 1 ? dialog.getNextBoolean() : options.wholeStack();
        options = new Options(dark, createMask, wholeStack, dialog.getNextBoolean());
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
        Result result = result();
        curve.show(result.found() ? Comparison.scores(imp.getTitle(), EntropyThreshold.scores(result.shown),
                result.histogram(imp.getCurrentSlice()), result.level(imp.getCurrentSlice()),
                result.units(result.range)) : null, result.error());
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
        options = new Options(objects.equals("dark"), words.contains(" create "), words.contains(" stack "),
                words.contains(" show "));
        return true;
    }

    /**
     * Whether each run adds its levels to ImageJ's Results table (macro
     * keyword {@code show}), for callers without a dialog.
     *
     * @param show whether to add a row per slice
     */
    public void setShowResults(boolean show) {
        Options o = options;
        options = new Options(o.darkObjects(), o.createMask(), o.wholeStack(), show);
    }

    /** Sets the options as a macro would, for callers without a dialog. */
    public void setOptions(boolean darkObjects, boolean makeMask, boolean oneMatrixForStack) {
        options = new Options(darkObjects, makeMask, oneMatrixForStack, options.showResults());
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

    /** The analysis for the current options, kept while the dialog is open. */
    private synchronized Result result() {
        boolean wholeStack = options.wholeStack();
        Result known = results.get(wholeStack);
        if (known != null) {
            return known;
        }
        Result result = CooccurrenceThreshold.run(imp, options);
        if (inDialog) {
            results.put(wholeStack, result);
        }
        return result;
    }

    private void threshold() {
        Result result = result();
        if (!result.found()) {
            // No threshold is an outcome, not a failure: said in the log, the
            // image left as it was, and a macro goes on (as with ImageJ's own methods).
            levels = new int[0];
            error = result.error();
            IJ.log("Co-occurrence: " + imp.getTitle() + ": no threshold (" + error + ")");
            if (options.showResults() && previews()) {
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
        levels = result.levels();
        if (result.fragile()) {
            // A warning, like the missing threshold above: in the log whatever the mode.
            IJ.log(String.format(Locale.ROOT, "Co-occurrence: %s: the level is fragile (margin %.2f): it lies"
                    + " inside a class of pixels, and another noise draw may move it", imp.getTitle(), result.margin()));
        }
        show(result);
    }

    /**
     * Applies a level found: the threshold range, or a mask (always for RGB
     * images), with the levels in the Log and, if asked, the Results table.
     */
    void show(Result result) {
        report(result);
        if (options.showResults()) {
            addResults(result);
        }
        // With an inverting LUT the bright-looking pixels hold the low values:
        // ImageJ's own methods flip the sides then, and so does this one.
        objectsLow = objectsLow(imp, options);
        if (options.createMask() || imp.getBitDepth() == 24) {
            makeMask(result);
        } else {
            setRange(result);
        }
    }

    /** Whether the objects are the levels up to the chosen one, as the image shows them. */
    static boolean objectsLow(ImagePlus imp, Options options) {
        return options.darkObjects() != imp.isInvertedLut();
    }

    /**
     * The objects on the image while the dialog is open: the threshold's red
     * overlay, or on RGB images (which keep no threshold) a red overlay of
     * the mask; nothing when there is no level.
     */
    private void preview() {
        Result result = result();
        before.restore(imp);
        if (!result.found()) {
            return;
        }
        levels = result.levels();
        objectsLow = objectsLow(imp, options);
        if (imp.getBitDepth() != 24) {
            setRange(result);
            return;
        }
        GrayImage slice = result.slices.get(imp.getCurrentSlice() - 1);
        Rectangle r = result.selection.bounds();
        boolean[] inside = result.selection.inside(imp.getProcessor());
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
            + " selection, only pairs inside it count. See \"In ImageJ\" in pellwick's docs/java-imagej.md.</p></html>";

    /**
     * A row per level in the Results table, where macros read them
     * (getResult("Level", row)), in batch mode too: the image, the slice (0
     * for the whole stack), the level in the image's units and its bin.
     */
    private void addResults(Result result) {
        ResultsTable table = ResultsTable.getResultsTable();
        for (int s = 0; s < levels.length; s++) {
            table.incrementCounter();
            table.addValue("Image", imp.getTitle());
            table.addValue("Slice", result.wholeStack() ? 0 : s + 1);
            table.addValue("Level", result.value(s));
            table.addValue("Bin", levels[s]);
        }
        table.show("Results");
    }

    /** Like ImageJ's own methods: the red overlay over the chosen levels. */
    private void setRange(Result result) {
        double[] binnedRange = result.range;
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
            double edge = result.lastOfLevel(level, binnedRange);
            lower = objectsLow ? binnedRange[0] : edge;
            upper = objectsLow ? edge : binnedRange[1];
        }
        ip.setThreshold(lower, upper, ImageProcessor.RED_LUT);
        imp.updateAndDraw();
    }

    /** 255 where a pixel is an object (above the level, or up to it when the objects are low), else 0. */
    private void makeMask(Result result) {
        ImageStack masks = new ImageStack(imp.getWidth(), imp.getHeight());
        Selection selection = result.selection;
        for (int s = 0; s < result.slices.size(); s++) {
            GrayImage slice = result.slices.get(s);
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
    private void report(Result result) {
        if (IJ.getInstance() == null) {
            return;  // without ImageJ's window the log would be standard output
        }
        List<String> each = new ArrayList<>();
        for (int s = 0; s < levels.length; s++) {
            each.add(result.ranges.get(s) == null ? String.valueOf(levels[s])
                    : result.text(result.value(s)) + " (bin " + levels[s] + ")");
        }
        String text = levels.length == 1 ? "level " + each.get(0)
                : "levels " + String.join(", ", each) + " (slice 1 first)";
        IJ.log("Co-occurrence: " + imp.getTitle() + ": " + text);
    }
}
