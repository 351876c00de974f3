/*
 * Describes one installed voice folder. It resolves where the voice's files live and decodes its
 * PNG pictures with libpng's simplified interface. When a picture is absent it falls back to a
 * built-in avatar or an empty drawing. getProfileImage and getBackgroundImage build a new drawable
 * on each call, while the cached getters build one once on the message thread and keep it owned by
 * the model.
 */
#include "VoiceLibrary/DatabaseModel.h"

#include <png.h>

#include <vector>

namespace
{
// A speaking person: head and shoulders facing right, two sound arcs in front.
constexpr const char* avatarSvg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<path fill="#000000" d="M9 13c2.2 0 4-1.8 4-4s-1.8-4-4-4-4 1.8-4 4 1.8 4 4 4zm0 2c-2.7 0-8 1.3-8 4v2h16v-2c0-2.7-5.3-4-8-4z"/>
<path fill="#000000" d="M15.1 5.6l1.3-1.3c2.5 2.6 2.5 6.6 0 9.1l-1.3-1.3c1.8-1.9 1.8-4.6 0-6.5z"/>
<path fill="#000000" d="M17.9 2.8l1.3-1.3c4.1 4.1 4.1 10.5 0 14.7l-1.3-1.3c3.3-3.4 3.3-8.7 0-12.1z"/>
</svg>)svg";

// The framework's PNG reader, built over the system's libpng, returns from
// libpng's error callback, and libpng then crashes on a damaged file. The
// simplified libpng interface keeps its errors to itself.
juce::Image decodePng (const juce::File& file)
{
    // 64 << 20 bytes is 64 MiB, and 1 << 26 pixels allows an 8192 by 8192 image; a larger file or
    // image yields a null image.
    constexpr juce::int64 maximumFileSize = 64 << 20;
    constexpr juce::uint64 maximumPixels = 1 << 26;

    juce::MemoryBlock bytes;
    if (file.getSize() > maximumFileSize || ! file.loadFileAsData (bytes) || bytes.getSize() == 0)
        return {};

    png_image png {};
    png.version = PNG_IMAGE_VERSION;

    if (png_image_begin_read_from_memory (&png, bytes.getData(), bytes.getSize()) == 0)
        return {};

    // The product is taken in 64 bits, since 65536 times 65536 alone would overflow 32 bits.
    if (png.width == 0 || png.height == 0 || png.width > 65536 || png.height > 65536
        || (juce::uint64) png.width * png.height > maximumPixels)
    {
        png_image_free (&png);
        return {};
    }

    png.format = PNG_FORMAT_RGBA;
    // RGBA gives four bytes per pixel with no row padding, which matches the stride of 0 passed
    // below and the p += 4 step.
    std::vector<png_byte> pixels (PNG_IMAGE_SIZE (png));

    if (png_image_finish_read (&png, nullptr, pixels.data(), 0, nullptr) == 0)
    {
        png_image_free (&png);
        return {};
    }

    juce::Image image (juce::Image::ARGB, (int) png.width, (int) png.height, false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    const auto* p = pixels.data();

    // Pixels are set one at a time so that the framework converts each RGBA colour into the
    // image's own ARGB layout.
    for (int y = 0; y < (int) png.height; ++y)
        for (int x = 0; x < (int) png.width; ++x, p += 4)
            data.setPixelColour (x, y, juce::Colour (p[0], p[1], p[2], p[3]));

    return image;
}

std::unique_ptr<juce::Drawable> pictureOf (const juce::File& file)
{
    auto drawable = std::make_unique<juce::DrawableImage>();
    // A failed decode leaves the drawable holding a null image, which draws nothing.
    drawable->setImage (decodePng (file));
    return drawable;
}
} // namespace

DatabaseModel::DatabaseModel (const juce::File& f)
    : folder (f)
    , dataFolder (resolveDataFolder (f))
{
}

DatabaseModel::~DatabaseModel() = default;

juce::File DatabaseModel::resolveDataFolder (const juce::File& f)
{
    const auto redirection = f.getChildFile ("redirection.txt");

    if (! redirection.existsAsFile())
        return f;

    // The text decides which folder an uninstall deletes: only an absolute
    // path to an existing folder is taken, never one relative to wherever
    // the process happens to run.
    const auto path = redirection.loadFileAsString().trim();

    // An empty or relative text yields an invalid file, which the picture getters treat as no data
    // folder.
    if (! juce::File::isAbsolutePath (path))
        return {};

    const juce::File target (path);
    return target.isDirectory() ? target : juce::File();
}

std::unique_ptr<juce::Drawable> DatabaseModel::getProfileImage() const
{
    const auto picture = dataFolder.getChildFile ("profile.png");
    if (dataFolder != juce::File() && picture.existsAsFile())
        return pictureOf (picture);

    auto avatar = juce::Drawable::createFromSVG (*juce::parseXML (avatarSvg));
    if (avatar == nullptr)
        return std::make_unique<juce::DrawablePath>();

    avatar->replaceColour (juce::Colour (0xff000000), juce::Colour (0xff808080));
    const auto bounds = avatar->getDrawableBounds();
    // Scales the avatar to 80% and shifts it by 10% of its bounds on each axis. Example: bounds 24
    // wide give an avatar 19.2 wide with a 2.4 margin on each side.
    avatar->setTransform (juce::AffineTransform::scale (0.8f).translated (0.1f * bounds.getWidth(), 0.1f * bounds.getHeight()));
    return avatar;
}

std::unique_ptr<juce::Drawable> DatabaseModel::getBackgroundImage() const
{
    const auto picture = dataFolder.getChildFile ("background.png");
    if (dataFolder != juce::File() && picture.existsAsFile())
        return pictureOf (picture);

    return std::make_unique<juce::DrawablePath>();
}

juce::Drawable* DatabaseModel::getCachedProfileImage()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (profileImage == nullptr)
        profileImage = getProfileImage();
    return profileImage.get();
}

juce::Drawable* DatabaseModel::getCachedBackgroundImage()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (backgroundImage == nullptr)
        backgroundImage = getBackgroundImage();
    return backgroundImage.get();
}
