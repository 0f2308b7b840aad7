#include "engine/engine_shared.hpp"

namespace qlr::engine {

std::shared_ptr<EngineShared> engine_shared_new() { return std::make_shared<EngineShared>(); }

}  // namespace qlr::engine
