package org.pellwick.imagej;

import ij.ImagePlus;
import org.pellwick.imagej.CooccurrenceThreshold.Result;

/**
 * Image › Adjust › Compare with ImageJ's Methods: a montage of the current
 * slice split at this method's level and at each of ImageJ's automatic
 * methods' levels; the image itself is left alone.
 */
public final class CompareMethods extends PictureCommand {
    @Override
    ImagePlus picture(Result result, int slice) {
        return Comparison.montage(imp.getTitle(), result.slices.get(slice - 1),
                Comparison.choices(result.level(slice), result.histogram(slice)), objectsLow(imp, options),
                result.units(result.rangeOf(slice)));
    }
}
