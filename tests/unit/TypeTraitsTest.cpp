#include "platform/GpuBuffer.h"
#include "platform/TimerQuery.h"
#include "platform/VertexArray.h"
#include "platform/Window.h"
#include "shaders/Shader.h"
#include "shaders/ShaderProgram.h"

#include <type_traits>

namespace tessel {

// Owners of GL names are moved, never copied; moves cannot throw. Checked when this compiles.
template <typename T> constexpr bool movableOwner() {
    return !std::is_copy_constructible_v<T> && !std::is_copy_assignable_v<T> &&
           std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>;
}

static_assert(movableOwner<VertexArray>());
static_assert(movableOwner<GpuBuffer>());
static_assert(movableOwner<TimerQuery>());
static_assert(movableOwner<Shader>());
static_assert(!std::is_copy_constructible_v<ShaderProgram>);
static_assert(!std::is_copy_constructible_v<Window> && !std::is_move_constructible_v<Window>);

} // namespace tessel
