#pragma once

// Every GL user includes this instead of the loader or GLFW directly, so GLFW never pulls in a
// system GL header ahead of the loader.
#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
