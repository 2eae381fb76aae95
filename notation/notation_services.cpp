#include "notation/notation_services.h"

#include "notation/curve_geometry.h"
#include "score/score_services.h"

void RegisterNotationServices() {
  ScoreLayoutServices table{};
  table.GetCurveControlPoints = CurveControlPointsOnSide;
  SetScoreLayoutServices(&table);
}
