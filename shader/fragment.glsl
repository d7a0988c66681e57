#version 440
// Colours an edge band, blending from the thread's colour to the bank's.

in vec3 bandColor;

layout(location = 0) out vec4 fragColor;

void main() {
    fragColor = vec4(bandColor, 1.0);
}
