#include "view/time_axis.h"

namespace {

TimeAxis timeAxis;

}  // namespace

const TimeAxis& GetTimeAxis() { return timeAxis; }

void SetTimeAxisScroll(float offset) { timeAxis.scroll = offset; }

void SetTimeAxisZoom(float zoom) { timeAxis.zoom = zoom; }

void UpdateTimeScrollBar() {}
