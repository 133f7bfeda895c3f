#version 330 core
// One pixel: the screen quad covers the 1 x 1 pick target.
layout(location = 0) in vec3 vertexPosition;

void main() {
    gl_Position = vec4(vertexPosition.xy, 0.0, 1.0);
}
