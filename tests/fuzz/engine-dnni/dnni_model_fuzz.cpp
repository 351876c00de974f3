// Feeds arbitrary bytes to the network model loader and runs whatever module
// loads on two final frames of six zeros. A network whose shapes do not fit
// those frames may refuse them with shape_error; anything else is a finding.
#include "dnni/backend_eigen.h"
#include "dnni/loader.h"
#include "dnni/module.h"

#include <cstddef>
#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t> (std::numeric_limits<int32_t>::max()))
        return 0;
    dnni::loader loader (dnni::backend_eigen::instance());
    std::unique_ptr<dnni::component> root = loader.load (data, static_cast<int32_t> (size));
    if (root == nullptr)
        return 0;
    if (auto* network = dynamic_cast<dnni::module*> (root.get()))
    {
        try
        {
            network->reset();
            dnni::frame_sequence in;
            for (int i = 0; i < 2; ++i)
                in.frames.push_back (dnni::backend_eigen::instance()->create_vector (6, true));
            in.end_of_stream = true;
            dnni::frame_sequence out;
            network->forward (out, in);
        }
        catch (const dnni::shape_error&)
        {
        }
    }
    return 0;
}
