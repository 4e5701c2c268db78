// A float that compares within a tolerance. Every comparison uses the
// tolerance of the left operand (this object).
#pragma once

class TolerantFloat {
public:
    static constexpr float kDefaultTolerance = 0.0001f;

    constexpr TolerantFloat() = default;
    constexpr TolerantFloat(float value) : value_(value) {}

    // Sets the value and puts the tolerance back to the default.
    constexpr void Assign(float value)
    {
        value_ = value;
        tolerance_ = kDefaultTolerance;
    }
    // Sets the value and keeps the tolerance.
    constexpr void AssignValue(float value) { value_ = value; }

    constexpr void Subtract(const TolerantFloat& other) { value_ -= other.value_; }
    constexpr TolerantFloat Difference(const TolerantFloat& other) const { return {value_ - other.value_}; }

    // other - tolerance <= value <= other + tolerance
    constexpr bool NearlyEqualValue(float other) const
    {
        return other - tolerance_ <= value_ && value_ <= other + tolerance_;
    }
    constexpr bool NearlyEqual(const TolerantFloat& other) const { return NearlyEqualValue(other.value_); }
    constexpr bool NotNearlyEqual(float other) const { return !NearlyEqualValue(other); }
    constexpr bool NotNearlyEqual(const TolerantFloat& other) const { return !NearlyEqual(other); }

    // value > other + tolerance
    constexpr bool ClearlyGreaterValue(float other) const { return value_ > other + tolerance_; }
    constexpr bool ClearlyGreater(const TolerantFloat& other) const { return ClearlyGreaterValue(other.value_); }

    // value < other - tolerance
    constexpr bool ClearlyLessValue(float other) const { return value_ < other - tolerance_; }
    constexpr bool ClearlyLess(const TolerantFloat& other) const { return ClearlyLessValue(other.value_); }

    constexpr bool LessOrNearlyEqual(float other) const
    {
        return ClearlyLessValue(other) || NearlyEqualValue(other);
    }
    constexpr bool LessOrNearlyEqual(const TolerantFloat& other) const { return LessOrNearlyEqual(other.value_); }

    constexpr bool GreaterOrNearlyEqual(float other) const
    {
        return ClearlyGreaterValue(other) || NearlyEqualValue(other);
    }
    constexpr bool GreaterOrNearlyEqual(const TolerantFloat& other) const
    {
        return GreaterOrNearlyEqual(other.value_);
    }

    constexpr float Value() const { return value_; }

private:
    float value_ = 0.0f;
    float tolerance_ = kDefaultTolerance;
};
