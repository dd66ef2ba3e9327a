package org.pellwick.imagej;

import ij.ImagePlus;
import java.awt.GraphicsEnvironment;
import org.pellwick.imagej.CooccurrenceThreshold.Result;

/**
 * Image › Adjust › Compare with ImageJ's Methods: a montage of the current
 * slice split at this method's level and at each of ImageJ's automatic
 * methods' levels; the image itself is left alone.
 */
public final class CompareMethods extends EntropyThresholdPlugin {
    private ImagePlus montage;

    @Override
    boolean previews() {
        return false;
    }

    @Override
    void show(Result result) {
        int slice = imp.getCurrentSlice();
        montage = Comparison.montage(imp.getTitle(), result.slices.get(slice - 1),
                Comparison.choices(result.level(slice), result.histogram(slice)), objectsLow(imp, options),
                result.units(result.rangeOf(slice)));
        if (!GraphicsEnvironment.isHeadless()) {
            montage.show();
        }
    }

    /** The montage's image, or null before a run that found a level. */
    public ImagePlus shownResult() {
        return montage;
    }
}
