// Feeds arbitrary bytes to the network model loader and runs whatever module
// loads on two final frames of six zeros. A network whose shapes do not fit
// those frames may refuse them with shape_error; anything else is a finding.
// The same bytes then go through the F0 model loader; an exemplar model it
// accepts must answer its window mean and its ranking without a fault.
#include "dnni/backend_eigen.h"
#include "dnni/loader.h"
#include "dnni/module.h"
#include "models/exemplar_f0model.h"
#include "models/f0model.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{

void runGenericLoader (const std::uint8_t* data, int32_t size)
{
    dnni::loader loader (dnni::backend_eigen::instance());
    std::unique_ptr<dnni::component> root = loader.load (data, size);
    if (root == nullptr)
        return;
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
}

void runF0Loader (const std::uint8_t* data, int32_t size)
{
    tovek::f0model::loader loader (dnni::backend_eigen::instance());
    std::unique_ptr<dnni::component> root = loader.load (data, size);
    auto* model = dynamic_cast<tovek::exemplar_f0model*> (root.get());
    if (model == nullptr)
        return;
    (void) model->window_mean (0, 5, 5);
    const dnni::matrix& table = *model->features->value;
    std::vector<float> distances;
    for (int32_t r = 0; r < table.rows(); ++r)
        distances.push_back (table.get (r, 0));
    (void) tovek::exemplar_f0model::rank_candidates (distances, 50);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t> (std::numeric_limits<int32_t>::max()))
        return 0;
    runGenericLoader (data, static_cast<int32_t> (size));
    runF0Loader (data, static_cast<int32_t> (size));
    return 0;
}
