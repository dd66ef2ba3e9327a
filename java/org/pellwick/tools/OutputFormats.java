package org.pellwick.tools;

import java.awt.image.BufferedImage;
import java.awt.image.WritableRaster;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Iterator;
import java.util.List;
import java.util.Locale;
import javax.imageio.IIOImage;
import javax.imageio.ImageIO;
import javax.imageio.ImageWriteParam;
import javax.imageio.ImageWriter;
import javax.imageio.stream.ImageOutputStream;
import javax.imageio.stream.MemoryCacheImageOutputStream;
import org.pellwick.GrayImage;

/** The images the tools write: formats by name, their encoders, and the side-by-side picture. */
final class OutputFormats {
    private OutputFormats() {}

    /** An image to write (its pages: several for a TIFF only), where, and at what resolution (or null). */
    record Output(List<BufferedImage> pages, Path file, Resolution resolution) {
        Output(BufferedImage image, Path file) {
            this(List.of(image), file, null);
        }
    }

    /** As {@link SafeWrites#writeAll}, for images. */
    static void writeImages(SafeWrites writes, List<Output> outputs, boolean force) throws Cli.Failure {
        List<SafeWrites.Pending> files = new ArrayList<>();
        for (Output output : outputs) {
            format(output.file(), output.pages().size());
            files.add(SafeWrites.Pending.of(output));
        }
        writes.writeAll(files, force, null);
    }

    /** The formats an output can have, by its name's extension. */
    enum Format {
        PNG("png"), TIFF("tiff"), BMP("bmp"), GIF("gif");

        final String imageIoName;

        Format(String imageIoName) {
            this.imageIoName = imageIoName;
        }
    }

    /**
     * The format that an output's extension asks for: .png, .tif or .tiff,
     * .bmp, .gif, in any case; a name without an extension (a device such as
     * /dev/null) is PNG. JPEG is refused: lossy compression would blur a
     * two-level image into many levels.
     */
    static Format format(Path file, int pages) throws Cli.Failure {
        Format format = format(file);
        if (pages > 1 && format != Format.TIFF) {
            throw new Cli.Failure(file + ": the input has " + pages + " pages, which only a TIFF holds;"
                    + " name a .tif file");
        }
        return format;
    }

    /** The format of an output's name; see {@link #format(Path, int)}. */
    static Format format(Path file) throws Cli.Failure {
        Path last = file.getFileName();
        String name = last == null ? "" : last.toString();
        int dot = name.lastIndexOf('.');
        if (dot <= 0) {
            return Format.PNG;
        }
        String extension = name.substring(dot + 1).toLowerCase(Locale.ROOT);
        return switch (extension) {
            case "png" -> Format.PNG;
            case "tif", "tiff" -> Format.TIFF;
            case "bmp" -> Format.BMP;
            case "gif" -> Format.GIF;
            case "jpg", "jpeg", "jpe", "jfif" -> throw new Cli.Failure(file + ": JPEG is lossy and would"
                    + " blur the two levels; name a .png, .tif, .bmp or .gif file");
            default -> throw new Cli.Failure(file + ": unknown image extension ." + extension
                    + "; name a .png, .tif, .bmp or .gif file");
        };
    }

    /** Encodes an output, in the format its name asks for. */
    static void encode(Output output, OutputStream out) throws IOException, Cli.Failure {
        encode(output.pages(), format(output.file(), output.pages().size()), out, output.file(), output.resolution());
    }

    /**
     * Encodes an image's pages (one, but for TIFF), marked as this tool's
     * ({@link Provenance}) and with the resolution unless null; two-level
     * PNGs by our own writer, the rest by ImageIO.
     */
    static void encode(List<BufferedImage> pages, Format format, OutputStream out, Path file,
            Resolution resolution) throws IOException, Cli.Failure {
        BufferedImage first = pages.get(0);
        if (format == Format.PNG && pages.size() == 1 && BinaryPng.fits(first)) {
            BinaryPng.write(first, out, resolution);
            return;
        }
        Iterator<ImageWriter> writers = ImageIO.getImageWritersByFormatName(format.imageIoName);
        ImageWriter writer = null;
        while (writers.hasNext() && writer == null) {
            ImageWriter candidate = writers.next();
            if (candidate.getOriginatingProvider().canEncodeImage(first)) {
                writer = candidate;
            }
        }
        if (writer == null) {
            throw new Cli.Failure(file + ": this Java cannot write such an image as "
                    + format.imageIoName.toUpperCase(Locale.ROOT));
        }
        // Buffered in memory: ImageIO's default cache is a file in java.io.tmpdir.
        try (ImageOutputStream stream = new MemoryCacheImageOutputStream(out)) {
            writer.setOutput(stream);
            ImageWriteParam param = writer.getDefaultWriteParam();
            if (pages.size() == 1) {
                writer.write(null, new IIOImage(first, null, Provenance.metadata(writer, first, param, format,
                        resolution)), param);
            } else {
                writer.prepareWriteSequence(null);
                for (BufferedImage page : pages) {
                    writer.writeToSequence(new IIOImage(page, null, Provenance.metadata(writer, page, param, format,
                            resolution)), param);
                }
                writer.endWriteSequence();
            }
        } finally {
            writer.dispose();
        }
    }

    /** The image and its mask (objects white, whatever values the mask holds) side by side, as 8-bit gray. */
    static BufferedImage beside(GrayImage image, BufferedImage result) {
        int width = image.width();
        int height = image.height();
        BufferedImage out = new BufferedImage(2 * width + 8, height, BufferedImage.TYPE_BYTE_GRAY);
        WritableRaster raster = out.getRaster();
        GrayImage other = GrayImage.of(result);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                raster.setSample(x, y, 0, image.level(x, y));
                raster.setSample(width + 8 + x, y, 0, other.level(x, y) > 0 ? 255 : 0);
            }
            for (int x = width; x < width + 8; x++) {
                raster.setSample(x, y, 0, 128);
            }
        }
        return out;
    }
}
