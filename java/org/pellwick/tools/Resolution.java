package org.pellwick.tools;

import javax.imageio.metadata.IIOMetadata;
import javax.imageio.metadata.IIOMetadataFormatImpl;
import org.w3c.dom.Element;
import org.w3c.dom.NodeList;

/**
 * An image's resolution in pixels per inch, across and down, carried from
 * an input to its outputs (PNG pHYs in pixels per metre, TIFF's
 * XResolution and YResolution per inch).
 */
record Resolution(double x, double y) {
    private static final double METRES_PER_INCH = 0.0254;

    /** From PNG's pHYs with unit 1 (pixels per metre); null for unit 0 (an aspect ratio only). */
    static Resolution ofPixelsPerMetre(long x, long y, int unit) {
        return unit == 1 && x > 0 && y > 0 ? new Resolution(x * METRES_PER_INCH, y * METRES_PER_INCH) : null;
    }

    /** From a reader's metadata in the standard format (millimetres per pixel), or null. */
    static Resolution of(IIOMetadata metadata) {
        if (metadata == null || !metadata.isStandardMetadataFormatSupported()) {
            return null;
        }
        Element tree = (Element) metadata.getAsTree(IIOMetadataFormatImpl.standardMetadataFormatName);
        double across = millimetres(tree, "HorizontalPixelSize");
        double down = millimetres(tree, "VerticalPixelSize");
        if (!(across > 0) || !(down > 0) || Double.isInfinite(across) || Double.isInfinite(down)) {
            return null;
        }
        return new Resolution(25.4 / across, 25.4 / down);
    }

    private static double millimetres(Element tree, String name) {
        NodeList nodes = tree.getElementsByTagName(name);
        if (nodes.getLength() == 0) {
            return Double.NaN;
        }
        try {
            return Double.parseDouble(((Element) nodes.item(0)).getAttribute("value"));
        } catch (NumberFormatException e) {
            return Double.NaN;
        }
    }

    long xPerMetre() {
        return Math.round(x / METRES_PER_INCH);
    }

    long yPerMetre() {
        return Math.round(y / METRES_PER_INCH);
    }
}
