#version 440
// Places an edge band: positions arrive in normalised device coordinates already.

layout(location = 5) in vec2 position;
layout(location = 6) in vec3 color;

out vec3 bandColor;

void main() {
    gl_Position = vec4(position, 0.0, 1.0);
    bandColor = color;
}
