package org.pellwick.tools;

import java.awt.image.BufferedImage;
import java.awt.image.IndexColorModel;
import java.awt.image.Raster;
import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.RandomAccessFile;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.BitSet;
import java.util.Iterator;
import java.util.List;
import javax.imageio.ImageIO;
import javax.imageio.ImageReadParam;
import javax.imageio.ImageReader;
import javax.imageio.ImageTypeSpecifier;
import javax.imageio.event.IIOReadUpdateListener;
import javax.imageio.metadata.IIOMetadata;
import javax.imageio.metadata.IIOMetadataFormatImpl;
import javax.imageio.stream.FileImageInputStream;
import javax.imageio.stream.ImageInputStream;
import javax.imageio.stream.MemoryCacheImageInputStream;
import org.w3c.dom.Element;
import org.w3c.dom.Node;
import org.pellwick.GrayImage;
import org.pellwick.GrayRule;

/**
 * Reading image files for the tools: regular files only (and standard
 * input, read whole, on the same route), with the size checked before any
 * pixel is decoded, and damaged data refused, never handed on. Writing is
 * {@link SafeWrites}'s, formats {@link OutputFormats}'. Every failure is a
 * {@link Cli.Failure} whose message names the file.
 */
final class ImageFiles {
    private ImageFiles() {}

    /**
     * The largest image the tools decode by default: 100 megapixels, or fewer
     * where the heap could not hold the decoded image, its gray levels and the
     * result (about 16 bytes a pixel at the most) for each of `threads`
     * images at once.
     */
    static long defaultMaxPixels(int threads) {
        return Math.max(1, Math.min(100_000_000L, Runtime.getRuntime().maxMemory() / 16 / threads));
    }

    /** A decoded file: its pages, or (a plain PNG) its levels already; and its resolution, or null. */
    record Decoded(List<BufferedImage> pages, GrayImage plain, Resolution resolution) {
        int pageCount() {
            return plain != null ? 1 : pages.size();
        }
    }

    /** Reads an image file's gray levels (its first page, by the default rules), as {@link #load} does. */
    static GrayImage read(Path file, long maxPixels) throws Cli.Failure {
        Decoded d = load(file, maxPixels, GrayRule.BT601);
        return d.plain() != null ? d.plain() : GrayImage.of(d.pages().get(0));
    }

    /**
     * Reads an image file, every page of a TIFF; refuses more than maxPixels
     * pixels, over all pages, before decoding them. A plain PNG's colours
     * become gray by `rule` as it is read.
     */
    static Decoded load(Path file, long maxPixels, GrayRule rule) throws Cli.Failure {
        if (Files.isDirectory(file)) {
            throw new Cli.Failure(file + ": is a directory");
        }
        if (!Files.exists(file)) {
            throw new Cli.Failure(file + ": no such file");
        }
        if (!Files.isRegularFile(file)) {  // a FIFO or device would never end, or not be an image
            throw new Cli.Failure(file + ": not a regular file");
        }
        if (!Files.isReadable(file)) {
            throw new Cli.Failure(file + ": cannot be read (permission denied)");
        }
        try {
            return load(() -> Files.newInputStream(file), file.toString(), maxPixels, rule,
                    () -> new FileImageInputStream(new RandomAccessFile(file.toFile(), "r")));
        } catch (IOException e) {
            throw new Cli.Failure(file + ": " + Cli.reason(e));
        }
    }

    /** A way to open a file's bytes, again and again. */
    private interface Source<T> {
        T open() throws IOException;
    }

    /**
     * The one route of every input, a file or standard input: the plain PNG
     * reader, else (a PNG checked whole first) ImageIO.
     */
    private static Decoded load(Source<InputStream> bytes, String name, long maxPixels, GrayRule rule,
            Source<ImageInputStream> imageIo) throws IOException, Cli.Failure {
        try (InputStream in = bytes.open()) {
            Decoded plain = PlainPng.decode(in, maxPixels, rule);
            if (plain != null) {
                return plain;
            }
        } catch (PlainPng.Damaged e) {
            throw new Cli.Failure(name + ": damaged image data (" + e.getMessage() + ")");
        } catch (OutOfMemoryError e) {
            throw new Cli.Failure(name + ": " + NO_MEMORY);
        }
        try (InputStream in = bytes.open()) {
            PlainPng.verify(in, maxPixels);
        } catch (PlainPng.Damaged e) {
            throw new Cli.Failure(name + ": damaged image data (" + e.getMessage() + ")");
        }
        try (ImageInputStream in = imageIo.open()) {
            return decode(in, name, maxPixels);
        }
    }

    /** As {@link #load(Path, long, GrayRule)}, for a stream (standard input). */
    static Decoded load(InputStream stream, String name, long maxPixels, GrayRule rule) throws Cli.Failure {
        try {
            // Read whole, so that it takes the route a file takes: same file, same answer.
            byte[] bytes = stream.readAllBytes();
            return load(() -> new ByteArrayInputStream(bytes), name, maxPixels, rule,
                    () -> new MemoryCacheImageInputStream(new ByteArrayInputStream(bytes)));
        } catch (OutOfMemoryError e) {
            throw new Cli.Failure(name + ": " + NO_MEMORY);
        } catch (IOException e) {
            throw new Cli.Failure(name + ": " + Cli.reason(e));
        }
    }

    private static Decoded decode(ImageInputStream in, String name, long maxPixels)
            throws IOException, Cli.Failure {
        Iterator<ImageReader> readers = ImageIO.getImageReaders(in);
        if (!readers.hasNext()) {
            throw new Cli.Failure(name + ": not an image in a format this Java reads");
        }
        ImageReader reader = readers.next();
        try {
            // Pages are TIFF's; other formats' further images (a GIF's frames) are not pages of a scan.
            boolean tiff = reader.getFormatName().equalsIgnoreCase("tif")
                    || reader.getFormatName().equalsIgnoreCase("tiff");
            String chain = tiff ? TiffGeometry.pageChain(in) : null;
            if (chain != null) {
                throw new Cli.Failure(name + ": " + chain);
            }
            reader.setInput(in, false, true);
            int count = tiff ? reader.getNumImages(true) : 1;
            long pixels = 0;
            for (int page = 0; page < count; page++) {
                pixels += (long) reader.getWidth(page) * reader.getHeight(page);
                if (pixels > maxPixels) {
                    throw new Cli.Failure(name + ": " + (count > 1 ? pixels + " pixels in " + (page + 1)
                            + " pages" : reader.getWidth(0) + " x " + reader.getHeight(0) + " pixels")
                            + " exceed the limit of " + maxPixels + " (--max-pixels)");
                }
            }
            List<String> warnings = new ArrayList<>();
            reader.addIIOReadWarningListener((source, warning) -> warnings.add(warning));
            List<BufferedImage> pages = new ArrayList<>();
            for (int page = 0; page < count; page++) {
                String where = count > 1 ? " in page " + (page + 1) : "";
                if (tiff) {
                    String bad = TiffGeometry.check(reader.getImageMetadata(page), in.length());
                    if (bad != null) {
                        throw new Cli.Failure(name + ": damaged image data" + where + " (" + bad + ")");
                    }
                }
                if (reader.getFormatName().equalsIgnoreCase("gif")) {
                    checkGifIndices(reader, page, name);
                }
                RowsDecoded rows = new RowsDecoded();
                reader.addIIOReadUpdateListener(rows);
                BufferedImage image = count == 1 ? readReusing(reader, page) : reader.read(page);
                reader.removeIIOReadUpdateListener(rows);
                if (!warnings.isEmpty()) {
                    throw new Cli.Failure(name + ": damaged image data" + where + " (" + warnings.get(0) + ")");
                }
                // A reader fills rows its data never reached with one value, silently.
                if (rows.count() < image.getHeight()) {
                    throw new Cli.Failure(name + ": damaged image data" + where + " (pixels for " + rows.count()
                            + " of " + image.getHeight() + " rows)");
                }
                // A reader maps indices past the file's palette to black, silently.
                if (image.getColorModel() instanceof IndexColorModel model) {
                    int colours = paletteSize(reader, page, model);
                    int past = indexPast(image.getRaster(), colours);
                    if (past >= 0) {
                        throw new Cli.Failure(name + ": damaged image data" + where + " (palette index " + past
                                + " beyond the palette's " + colours + " colours)");
                    }
                }
                pages.add(image);
            }
            return new Decoded(List.copyOf(pages), null, Resolution.of(reader.getImageMetadata(0)));
        } catch (IllegalArgumentException e) {
            throw new Cli.Failure(name + ": " + e.getMessage());
        } catch (OutOfMemoryError e) {
            throw new Cli.Failure(name + ": " + NO_MEMORY);
        } catch (IOException | RuntimeException e) {
            // Readers report damaged data through any exception at all.
            if (causedBy(e, OutOfMemoryError.class)) {
                throw new Cli.Failure(name + ": " + NO_MEMORY);
            }
            throw new Cli.Failure(name + ": damaged image data (" + Cli.reason(e) + ")");
        } finally {
            reader.dispose();
        }
    }

    // Per worker thread: the image it decoded last, once it is done with it.
    private static final ThreadLocal<BufferedImage> SPARE = new ThreadLocal<>();

    /**
     * Offers a decoded one-page image that its worker has finished with for
     * the next image of the same size and layout to be decoded into, so
     * that a batch of one camera's photographs allocates no image after the
     * first: most of a batch's memory traffic otherwise.
     */
    static void recycle(Decoded decoded) {
        if (decoded.plain() == null && decoded.pages().size() == 1) {
            SPARE.set(decoded.pages().get(0));
        }
    }

    /** The page, decoded into this thread's spare image where it has the size and layout the reader would make. */
    private static BufferedImage readReusing(ImageReader reader, int page) throws IOException {
        BufferedImage spare = SPARE.get();
        SPARE.remove();
        // Not indexed images: the spare's palette would be the last file's.
        if (spare != null && spare.getType() != BufferedImage.TYPE_CUSTOM
                && !(spare.getColorModel() instanceof IndexColorModel)
                && spare.getWidth() == reader.getWidth(page) && spare.getHeight() == reader.getHeight(page)) {
            Iterator<ImageTypeSpecifier> types = reader.getImageTypes(page);
            ImageTypeSpecifier type = types != null && types.hasNext() ? types.next() : null;
            if (type != null && type.getBufferedImageType() == spare.getType()
                    && type.getColorModel().equals(spare.getColorModel())) {
                ImageReadParam param = reader.getDefaultReadParam();
                param.setDestination(spare);
                return reader.read(page, param);
            }
        }
        return reader.read(page);
    }

    private static final String NO_MEMORY = "not enough memory to decode it (give Java more with -Xmx,"
            + " or lower --max-pixels)";

    private static boolean causedBy(Throwable e, Class<? extends Throwable> kind) {
        for (Throwable t = e; t != null; t = t.getCause() == t ? null : t.getCause()) {
            if (kind.isInstance(t)) {
                return true;
            }
        }
        return false;
    }

    /**
     * The colours of the palette the file holds, which readers pad to a
     * power of two in their colour model: the image's own palette in the
     * standard metadata, else the file's (a GIF's global one), else the model's.
     */
    private static int paletteSize(ImageReader reader, int page, IndexColorModel model) throws IOException {
        int modelSize = model == null ? 256 : model.getMapSize();
        for (IIOMetadata metadata : new IIOMetadata[] {reader.getImageMetadata(page),
                reader.getStreamMetadata()}) {
            if (metadata != null && metadata.isStandardMetadataFormatSupported()) {
                Node tree = metadata.getAsTree(IIOMetadataFormatImpl.standardMetadataFormatName);
                int entries = ((Element) tree).getElementsByTagName("PaletteEntry").getLength();
                if (entries > 0) {
                    return Math.min(entries, modelSize);
                }
            }
        }
        return modelSize;
    }

    /**
     * Refuses a GIF whose indices pass its colour table. Read as it is, a
     * small table gives a raster of fewer bits, which drops an index's high
     * bits before any check could see them; so the indices are read into
     * bytes first.
     */
    private static void checkGifIndices(ImageReader reader, int page, String name) throws IOException, Cli.Failure {
        byte[] gray = new byte[256];
        BufferedImage wide = new BufferedImage(reader.getWidth(page), reader.getHeight(page),
                BufferedImage.TYPE_BYTE_INDEXED, new IndexColorModel(8, 256, gray, gray, gray));
        ImageReadParam param = reader.getDefaultReadParam();
        param.setDestination(wide);
        reader.read(page, param);
        IndexColorModel model = reader.getRawImageType(page).getColorModel() instanceof IndexColorModel m ? m
                : null;
        int colours = paletteSize(reader, page, model);
        int past = indexPast(wide.getRaster(), colours);
        if (past >= 0) {
            throw new Cli.Failure(name + ": damaged image data (palette index " + past
                    + " beyond the palette's " + colours + " colours)");
        }
    }

    /** The first sample of a palette image at or past `colours`, or -1. */
    private static int indexPast(Raster raster, int colours) {
        int[] row = new int[raster.getWidth()];
        for (int y = 0; y < raster.getHeight(); y++) {
            raster.getSamples(raster.getMinX(), raster.getMinY() + y, row.length, 1, 0, row);
            for (int index : row) {
                if (index >= colours) {
                    return index;
                }
            }
        }
        return -1;
    }

    /** The rows that a reader reports as decoded. */
    private static final class RowsDecoded implements IIOReadUpdateListener {
        private final BitSet rows = new BitSet();

        int count() {
            return rows.cardinality();
        }

        @Override
        public void imageUpdate(ImageReader source, BufferedImage image, int minX, int minY,
                int width, int height, int periodX, int periodY, int[] bands) {
            for (int k = 0; k < height; k++) {
                rows.set(minY + k * periodY);
            }
        }

        @Override
        public void passStarted(ImageReader source, BufferedImage image, int pass, int minPass,
                int maxPass, int minX, int minY, int periodX, int periodY, int[] bands) {}

        @Override
        public void passComplete(ImageReader source, BufferedImage image) {}

        @Override
        public void thumbnailPassStarted(ImageReader source, BufferedImage thumbnail, int pass,
                int minPass, int maxPass, int minX, int minY, int periodX, int periodY,
                int[] bands) {}

        @Override
        public void thumbnailUpdate(ImageReader source, BufferedImage thumbnail, int minX,
                int minY, int width, int height, int periodX, int periodY, int[] bands) {}

        @Override
        public void thumbnailPassComplete(ImageReader source, BufferedImage thumbnail) {}
    }

}
