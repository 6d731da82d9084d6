#include "capture/TestCamera.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {
constexpr int MinimumBrightness = -64;
constexpr int MaximumBrightness = 64;
// Frames for the subject's way across and back, and up and down.
constexpr std::uint64_t HorizontalPeriod = 120;
constexpr std::uint64_t VerticalPeriod = 90;
constexpr int BarBits = 16;

std::uint8_t Channel(int value, int brightness)
{
    return static_cast<std::uint8_t>(std::clamp(value + brightness, 0, 255));
}

// 0 at the ends of the period, 1000 half way.
int Triangle(std::uint64_t step, std::uint64_t period)
{
    const auto phase = static_cast<int>(step % period);
    const int half = static_cast<int>(period / 2);
    const int distance = phase <= half ? phase : static_cast<int>(period) - phase;
    return distance * 1000 / half;
}

void RenderBackground(Bitmap& background, int width, int height, int brightness)
{
    if (background.width != width || background.height != height || background.format != PixelFormat::pf24bit)
        background = Bitmap(width, height);
    const int grid = std::max(8, height / 12);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = background.ScanLine(y);
        const int shade = 60 + 140 * y / std::max(1, height - 1);
        for (int x = 0; x < width; ++x) {
            const bool line = x % grid == 0 || y % grid == 0;
            const int warm = 40 + 120 * x / std::max(1, width - 1);
            row[3 * x] = Channel(line ? 230 : shade, brightness);
            row[3 * x + 1] = Channel(line ? 230 : (shade + warm) / 2, brightness);
            row[3 * x + 2] = Channel(line ? 230 : warm, brightness);
        }
    }
}

void DrawSubject(Bitmap& frame, std::uint64_t step, int brightness)
{
    const int width = frame.width;
    const int height = frame.height;
    const int radius = std::max(4, height / 6);
    const int centreX = radius + (std::max(0, width - 2 * radius) * Triangle(step, HorizontalPeriod)) / 1000;
    const int centreY = height / 4 + (height / 2 * Triangle(step, VerticalPeriod)) / 1000;
    const std::uint8_t blue = Channel(30, brightness);
    const std::uint8_t green = Channel(90, brightness);
    const std::uint8_t red = Channel(230, brightness);
    const int top = std::max(0, centreY - radius);
    const int bottom = std::min(height - 1, centreY + radius);
    for (int y = top; y <= bottom; ++y) {
        const int dy = y - centreY;
        int half = 0;
        while ((half + 1) * (half + 1) + dy * dy <= radius * radius)
            ++half;
        const int left = std::max(0, centreX - half);
        const int right = std::min(width - 1, centreX + half);
        std::uint8_t* row = frame.ScanLine(y);
        for (int x = left; x <= right; ++x) {
            row[3 * x] = blue;
            row[3 * x + 1] = green;
            row[3 * x + 2] = red;
        }
    }
}

// The low bits of the step as black and white cells along the bottom edge.
void DrawStepBar(Bitmap& frame, std::uint64_t step)
{
    const int cell = std::max(1, std::min(frame.width / BarBits, frame.height / 16));
    for (int bit = 0; bit < BarBits; ++bit) {
        const std::uint8_t value = (step >> bit) & 1U ? 255 : 0;
        for (int y = frame.height - cell; y < frame.height; ++y) {
            if (y < 0)
                continue;
            std::uint8_t* row = frame.ScanLine(y);
            const int left = bit * cell;
            const int right = std::min(frame.width, left + cell);
            if (left < right)
                std::memset(row + 3 * left, value, static_cast<std::size_t>(3 * (right - left)));
        }
    }
}
} // namespace

TestCamera::TestCamera(Plug plug)
    : plug(std::move(plug))
{
}

Bitmap TestCamera::RenderFrame(std::uint64_t step, int width, int height, int brightness)
{
    Bitmap frame;
    RenderFrameInto(frame, step, width, height, brightness);
    return frame;
}

void TestCamera::RenderFrameInto(Bitmap& frame, std::uint64_t step, int width, int height, int brightness)
{
    brightness = std::clamp(brightness, MinimumBrightness, MaximumBrightness);
    RenderBackground(frame, width, height, brightness);
    DrawSubject(frame, step, brightness);
    DrawStepBar(frame, step);
}

std::string TestCamera::Name() const
{
    return "Caméra de test Torvelle";
}

std::vector<FrameSize> TestCamera::FrameSizes()
{
    return { { 320, 240 }, { 352, 288 }, { 640, 480 }, { 1280, 720 }, { 1920, 1080 } };
}

FrameSize TestCamera::CurrentFrameSize() const
{
    return size;
}

bool TestCamera::SetFrameSize(FrameSize newSize, std::string& error)
{
    const std::vector<FrameSize> sizes = FrameSizes();
    if (std::find(sizes.begin(), sizes.end(), newSize) == sizes.end()) {
        error = "Taille d'image non disponible : " + std::to_string(newSize.width) + " x "
            + std::to_string(newSize.height);
        return false;
    }
    size = newSize;
    return true;
}

std::vector<DriverControl> TestCamera::Controls()
{
    DriverControl light;
    light.id = BrightnessControl;
    light.name = "Luminosité";
    light.kind = DriverControl::Kind::Integer;
    light.minimum = MinimumBrightness;
    light.maximum = MaximumBrightness;
    light.step = 1;
    light.defaultValue = 0;
    light.value = brightness;

    DriverControl motion;
    motion.id = MovingControl;
    motion.name = "Sujet en mouvement";
    motion.kind = DriverControl::Kind::Boolean;
    motion.minimum = 0;
    motion.maximum = 1;
    motion.defaultValue = 1;
    motion.value = moving ? 1 : 0;
    return { light, motion };
}

bool TestCamera::SetControl(std::uint32_t id, std::int32_t value, std::string& error)
{
    switch (id) {
    case BrightnessControl:
        brightness = std::clamp(value, MinimumBrightness, MaximumBrightness);
        background = Bitmap();
        return true;
    case MovingControl:
        moving = value != 0;
        return true;
    default:
        error = "Réglage inconnu de la caméra de test";
        return false;
    }
}

FrameResult TestCamera::ReadFrame(Bitmap& frame, int)
{
    if (!failed && plug && !plug())
        failed = true;
    if (failed)
        return FrameResult::Failed;
    if (background.width != size.width || background.height != size.height)
        RenderBackground(background, size.width, size.height, brightness);
    if (frame.width != size.width || frame.height != size.height || frame.format != PixelFormat::pf24bit)
        frame = Bitmap(size.width, size.height);
    std::memcpy(frame.pixels.data(), background.pixels.data(), background.pixels.size());
    DrawSubject(frame, step, brightness);
    DrawStepBar(frame, step);
    if (moving)
        ++step;
    return FrameResult::NewFrame;
}

std::string TestCamera::FailureText() const
{
    return failed ? Name() + " débranchée" : std::string();
}

DriverReopener TestCamera::Reopener() const
{
    return [plug = plug, size = size, brightness = brightness, moving = moving, step = step](
               std::string& error) -> std::unique_ptr<CaptureDriver> {
        if (plug && !plug()) {
            error = "Caméra de test Torvelle toujours débranchée";
            return nullptr;
        }
        auto camera = std::make_unique<TestCamera>(plug);
        camera->size = size;
        camera->brightness = brightness;
        camera->moving = moving;
        camera->step = step;
        return camera;
    };
}
