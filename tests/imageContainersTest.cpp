// Image containers: layout arithmetic, shared memory, reallocation and CError.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "imagelib/image.h"

using namespace features;

// Contains treats the shape as half-open: in a 4 by 3 shape x runs from 0 to 3 and y from 0 to 2,
// so (3, 2) is the last pixel inside. SameSize ignores the band count while equality compares it,
// which is why 4x3x3 has the same size as s and is still unequal to it.
TEST(ImageShape, EqualityContainsAndSameSize) {
    ImageShape s(4, 3, 1);
    EXPECT_TRUE(s.Contains(3, 2));
    EXPECT_FALSE(s.Contains(4, 0));
    EXPECT_FALSE(s.Contains(0, 3));
    EXPECT_FALSE(s.Contains(-1, 0));
    EXPECT_TRUE(s.SameSize(ImageShape(4, 3, 3)));
    EXPECT_NE(s, ImageShape(4, 3, 3));
    EXPECT_EQ(s, ImageShape(4, 3, 1));
    EXPECT_EQ(ImageShape(), ImageShape(0, 0, 0));
}

// A typed image knows its element type before it has pixels. bandBytes is therefore already 4,
// while pixelBytes and rowBytes are 0 because they also depend on the band count and the width.
TEST(ImageLayout, DefaultTypedImageIsEmptyButTyped) {
    CFloat32Image f;
    EXPECT_EQ(f.Shape(), ImageShape(0, 0, 0));
    EXPECT_EQ(f.PixelType(), PixelTypeId::Float32);
    EXPECT_EQ(f.bandBytes, 4);
    EXPECT_EQ(f.pixelBytes, 0);
    EXPECT_EQ(f.rowBytes, 0);
    EXPECT_EQ(f.firstPixel, nullptr);
    EXPECT_EQ(f.memory.buffer, nullptr);
    EXPECT_EQ(f.alphaBand, 3);
    CImage untyped;
    EXPECT_EQ(untyped.PixelType(), PixelTypeId::None);
}

// A row takes width times pixelBytes, rounded up to a multiple of 8: 5 pixels of 3 bytes need 15
// and get 16, 3 floats need 12 and get 16, and 8 single bytes stay at 8.
TEST(ImageLayout, RowsRoundUpToEightBytes) {
    struct Case {
        ImageShape shape;
        int bandBytes, pixelBytes, rowBytes;
    } cases[] = {
        {ImageShape(5, 2, 3), 1, 3, 16}, {ImageShape(1, 1, 1), 4, 4, 8}, {ImageShape(2, 3, 1), 4, 4, 8},
        {ImageShape(3, 1, 1), 4, 4, 16}, {ImageShape(8, 1, 1), 1, 1, 8},
    };
    for (const Case& c : cases) {
        CImage image(c.shape, c.bandBytes == 1 ? PixelTypeId::UInt8 : PixelTypeId::Float32, c.bandBytes);
        EXPECT_EQ(image.pixelBytes, c.pixelBytes);
        EXPECT_EQ(image.rowBytes, c.rowBytes);
        ASSERT_NE(image.memory.buffer, nullptr);
        // The last row is padded as well, so the first case has a buffer of 2 * 16 = 32 bytes, not
        // 16 + 15.
        EXPECT_EQ(image.memory.buffer->byteCount, c.rowBytes * c.shape.height);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.firstPixel) % 8, 0u);
    }
    CUint8Image a(5, 2, 3);
    // 1 row * 16 + 4 pixels * 3 + band 2 = 30. Stepping by the unpadded 15 bytes would give 29.
    EXPECT_EQ(a.PixelPointer(4, 1, 2) - a.firstPixel, 30);
    EXPECT_EQ(&a.Sample(4, 1, 2), a.firstPixel + 30);
}

TEST(ImageLayout, ZeroPixelsLeavesRowPadding) {
    CUint8Image a(5, 2, 3);  // 15 pixel bytes per 16-byte row
    // Fill both rows including their padding, so that a clear running past the 15 pixel bytes
    // shows up.
    for (int i = 0; i < 32; i++) a.firstPixel[i] = 0xAB;
    a.ZeroPixels();
    for (int y = 0; y < 2; y++) {
        for (int i = 0; i < 15; i++) EXPECT_EQ(a.firstPixel[y * 16 + i], 0);
        EXPECT_EQ(a.firstPixel[y * 16 + 15], 0xAB);
    }
}

TEST(ImageLayout, EmptyShapesHaveNoMemory) {
    // One zero dimension is enough to leave the image without a buffer, yet the requested shape is
    // kept, not reset to 0x0x0.
    for (ImageShape s : {ImageShape(0, 5, 1), ImageShape(5, 0, 1), ImageShape(5, 5, 0)}) {
        CFloat32Image f(s);
        EXPECT_EQ(f.firstPixel, nullptr);
        EXPECT_EQ(f.memory.buffer, nullptr);
        EXPECT_EQ(f.Shape(), s);
        f.ZeroPixels();  // nothing to do, must not crash
    }
}

TEST(ImageSharing, CopiesShareUntilReshaped) {
    CFloat32Image a(3, 2, 1);
    a.Sample(1, 1, 0) = 5.0f;
    CFloat32Image b = a;
    // Copying an image copies the reference, not the pixels, so a write through b is visible in a
    // until b gets memory of its own.
    EXPECT_EQ(a.memory.buffer->refCount, 2);
    b.Sample(1, 1, 0) = 7.0f;
    EXPECT_EQ(a.Sample(1, 1, 0), 7.0f);

    unsigned char* before = b.firstPixel;
    b.EnsureShape(ImageShape(3, 2, 1));  // same shape: nothing happens
    EXPECT_EQ(b.firstPixel, before);
    b.EnsureShape(ImageShape(3, 2, 1), true);  // forced: new memory
    EXPECT_NE(b.firstPixel, before);
    // b gave up its reference when it moved to new memory, so a is the sole holder again and the 9
    // written next must not reach it.
    EXPECT_EQ(a.memory.buffer->refCount, 1);
    b.Sample(1, 1, 0) = 9.0f;
    EXPECT_EQ(a.Sample(1, 1, 0), 7.0f);

    CFloat32Image c;
    c = a;
    CFloat32Image& alias = c;
    c = alias;  // self-assignment keeps the buffer
    c = a;      // assignment between sharing images too
    // Each assignment has to release as many references as it takes. After the three above, the
    // count is still one for a and one for c.
    EXPECT_EQ(a.memory.buffer->refCount, 2);
    EXPECT_EQ(c.Sample(1, 1, 0), 7.0f);
    c.Clear();
    EXPECT_EQ(a.memory.buffer->refCount, 1);
    EXPECT_EQ(c.Shape(), ImageShape());
    EXPECT_EQ(c.firstPixel, nullptr);
    EXPECT_EQ(c.PixelType(), PixelTypeId::Float32);  // a typed image stays typed

    // On a plain CImage, Clear also drops the element type, the band size and the anchor, unlike
    // the typed image above.
    CImage untyped(ImageShape(2, 2, 1), PixelTypeId::UInt8, 1);
    untyped.anchorX = 4;
    untyped.Clear();
    EXPECT_EQ(untyped.PixelType(), PixelTypeId::None);
    EXPECT_EQ(untyped.bandBytes, 0);
    EXPECT_EQ(untyped.anchorX, 0);
}

TEST(ImageSharing, CallerMemoryIsWrappedNotFreed) {
    // The image refers to this array without copying it, so the array is declared outside the
    // inner scope and outlives both k and copy.
    float table[49] = {};
    table[8] = 3.0f;
    {
        CFloat32Image k;
        // With 7 floats to a row, rowBytes is 28 and is not rounded up to 32 as in memory the
        // image allocates itself. Pixel (1, 1) is therefore table[1 * 7 + 1], the 3 stored above.
        k.Reallocate(ImageShape(7, 7, 1), table, false, 7);
        EXPECT_EQ(k.rowBytes, 28);
        EXPECT_EQ(k.Sample(1, 1, 0), 3.0f);
        CFloat32Image copy = k;
        EXPECT_FALSE(copy.memory.buffer->ownsData);
    }  // destroying both must not free the table (ASan would report it)
    EXPECT_EQ(table[8], 3.0f);
}

TEST(ImageSharing, ImagesOutliveTheFunctionThatMadeThem) {
    auto make = [] {
        CInt32Image local(2, 2, 1);
        local.Sample(1, 0, 0) = 42;
        return local;
    };
    CInt32Image kept = make();
    EXPECT_EQ(kept.Sample(1, 0, 0), 42);
    // local has been destroyed by now, so its reference must be gone and kept holds the remaining
    // one, whether the return copied the image or built it in place.
    EXPECT_EQ(kept.memory.buffer->refCount, 1);
}

// The byte counts in the messages include row padding and must be computed in more than 32 bits.
// 65535 pixels of 4 bytes are 262140, padded to 262144, times 65535 rows gives 17179607040.
// INT_MAX single bytes round up to 2147483648.
TEST(ImageAllocation, UnrepresentableSizesRaiseAndKeepTheImage) {
    CUint8Image a(2, 2, 1);
    unsigned char* before = a.firstPixel;
    struct Case {
        ImageShape shape;
        const char* expected;
    } cases[] = {
        {ImageShape(65535, 65535, 4), "CImage::Reallocate: could not allocate 17179607040 bytes"},
        {ImageShape(INT_MAX, 1, 1), "CImage::Reallocate: could not allocate 2147483648 bytes"},
    };
    for (const Case& c : cases) {
        try {
            a.EnsureShape(c.shape);
            FAIL() << "no error for " << c.expected;
        } catch (const CError& e) {
            EXPECT_STREQ(e.message, c.expected);
        }
        // The failed call must leave shape and buffer as they were, so a stays usable and is
        // reused for the next case.
        EXPECT_EQ(a.Shape(), ImageShape(2, 2, 1));
        EXPECT_EQ(a.firstPixel, before);
    }
}

TEST(CErrorMessage, FormatsAndCutsAt1023) {
    CError e("CImage::Reallocate: could not allocate %d bytes", 1200);
    EXPECT_STREQ(e.message, "CImage::Reallocate: could not allocate 1200 bytes");
    EXPECT_STREQ(e.what(), e.message);
    EXPECT_STREQ(CError("ReadFileTGA: could not open %s", "x.tga").message, "ReadFileTGA: could not open x.tga");

    std::string longName(3000, 'n');
    CError cut("ReadFile(%s): file type not supported", longName.c_str());
    // "ReadFile(" takes 9 characters, which leaves 1014 of the 1023 for the name. The rest of the
    // format is cut off.
    EXPECT_EQ(std::string(cut.message), "ReadFile(" + std::string(1014, 'n'));
    // The long name serves as the format itself here. It holds no percent sign, so it passes
    // through unchanged apart from the cut.
    CError plain(longName.c_str());
    EXPECT_EQ(std::strlen(plain.message), 1023u);
    CError copy(cut);
    EXPECT_STREQ(copy.message, cut.message);
    // Different addresses show that the copy carries its own text and does not point into the
    // original.
    EXPECT_NE(copy.message, cut.message);
}
