// A three-component float vector for the view's particle and keyboard
// arithmetic.
#pragma once

struct Vector3f {
    float x;
    float y;
    float z;

    // Leaves the components uninitialised, so that arrays of vectors cost
    // nothing to declare.
    Vector3f() = default;
    constexpr Vector3f(float x, float y, float z) : x(x), y(y), z(z) {}

    constexpr Vector3f& operator+=(const Vector3f& other)
    {
        x += other.x;
        y += other.y;
        z += other.z;
        return *this;
    }

    constexpr Vector3f& operator-=(const Vector3f& other)
    {
        x -= other.x;
        y -= other.y;
        z -= other.z;
        return *this;
    }

    constexpr Vector3f operator*(float factor) const { return {x * factor, y * factor, z * factor}; }
};
