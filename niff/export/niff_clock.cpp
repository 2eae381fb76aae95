/*
 * Keeps musical time as fractions of a whole note and moves a clock from slice to slice. Events
 * set the last duration, tuplet ratios shrink or stretch it, and the next event or slice folds it
 * into the shortest duration of the slice. A new slice then advances the position by that shortest
 * duration, while barlines move the measure start. The order of calls therefore matters: a tuplet
 * ratio must follow its event before anything else folds the duration in.
 */
#include "niff/export/niff_clock.h"

#include "niff/export/niff_records.h"

namespace {
using u128 = unsigned __int128;
using s128 = __int128;
int64_t Abs(int64_t v) { return v < 0 ? -v : v; }
}  // namespace

// Euclid's method on the absolute values; a zero argument gives the other one, so 0/8 reduces to
// 0/1.
int64_t CNiffRational::Gcd(int64_t a, int64_t b) {
  a = Abs(a);
  b = Abs(b);
  while (b != 0) {
    const int64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

int64_t CNiffRational::Lcm(int64_t a, int64_t b) {
  if (a == 0 || b == 0) return a == 0 ? b : a;
  // Divides before multiplying to keep the intermediate value small: 4 and 6 give 4 / 2 * 6 = 12.
  return a / Gcd(a, b) * b;
}

bool CNiffRational::Equal(const CNiffRational& b) const {
  return static_cast<s128>(m_nNum) * b.m_nDen == static_cast<s128>(b.m_nNum) * m_nDen;
}

bool CNiffRational::Greater(const CNiffRational& b) const {
  // Cross products of 64-bit values need 128 bits. The comparison keeps its direction because
  // denominators are positive.
  return static_cast<s128>(m_nNum) * b.m_nDen > static_cast<s128>(b.m_nNum) * m_nDen;
}

CNiffRational CNiffRational::Add(const CNiffRational& b) const {
  CNiffRational x = *this, y = b;
  // Denominators only grow past 2^40 in pathological mixes of tuplets; then the operands give up their common
  // factors first so that nothing overflows.
  constexpr int64_t kLarge = int64_t{1} << 40;
  if (Lcm(x.m_nDen, y.m_nDen) > kLarge) {
    x.Reduce();
    y.Reduce();
  }
  const int64_t d = Lcm(x.m_nDen, y.m_nDen);
  // 1/4 and 1/6 meet over 12 as 3 + 2, giving 5/12; 1/4 and 1/4 stay 2/4.
  return CNiffRational(x.m_nNum * (d / x.m_nDen) + y.m_nNum * (d / y.m_nDen), d);
}

CNiffRational CNiffRational::Multiply(const CNiffRational& b) const {
  CNiffRational r(m_nNum * b.m_nNum, m_nDen * b.m_nDen);
  return r;
}

bool CNiffRational::Reduce() {
  const int64_t g = Gcd(m_nNum, m_nDen);
  if (g <= 1) return false;
  m_nNum /= g;
  m_nDen /= g;
  return true;
}

void CNiffRational::Invert() {
  if (m_nNum == 0) return;
  const int64_t n = m_nNum;
  // The sign moves to the numerator, so the denominator stays positive: -2/3 becomes -3/2.
  m_nNum = n < 0 ? -m_nDen : m_nDen;
  m_nDen = Abs(n);
}

void CNiffRational::ToShorts(int* num, int* den) const {
  constexpr int64_t kMax = 32767;
  CNiffRational r = *this;
  if (Abs(r.m_nNum) > kMax || r.m_nDen > kMax) r.Reduce();
  if (r.m_nDen > kMax) {
    // Scaling truncates toward zero: 3/65534 becomes 1/32767.
    r.m_nNum = static_cast<int64_t>(static_cast<s128>(r.m_nNum) * kMax / r.m_nDen);
    r.m_nDen = kMax;
  }
  if (r.m_nNum > kMax) r.m_nNum = kMax;
  if (r.m_nNum < -kMax) r.m_nNum = -kMax;
  *num = static_cast<int>(r.m_nNum);
  *den = static_cast<int>(r.m_nDen);
}

CNiffRational NiffNoteValue(int code) {
  if (code == 0) return CNiffRational(1, 4);
  if (code == 1) return CNiffRational(2, 1);
  // Code 4 gives 1/4. The code must not be negative; NoteDuration passes at most 15, which gives
  // 1/8192.
  return CNiffRational(1, int64_t{1} << (code - 2));
}

void CNiffTimeClock::Reset() {
  m_measureLength = CNiffRational(4, 4);
  m_eventDuration = m_lastDuration = m_shortest = CNiffRational(0, 1);
  // With the shortest at 0 and not unset, nothing can be shorter, so events before the first slice
  // do not advance the position.
  m_bShortestUnset = false;
  m_position = m_measureStart = CNiffRational(0, 1);
  m_nMeasureNumber = 1;
  m_endingStart = m_latestEnding = CNiffRational(0, 1);
  m_bFirstEvent = true;
}

void CNiffTimeClock::SetMeasureLength(const BYTE* tmsg) {
  const int n = tmsg[nrec::kTimeNumerator], d = tmsg[nrec::kTimeDenominator];
  if (d == 0) {
    m_measureLength = CNiffRational(4, 4);
    return;
  }
  m_measureLength = CNiffRational(n != 0 ? n : d, d);
}

void CNiffTimeClock::TakeShortest() {
  if (m_bShortestUnset || m_lastDuration.Less(m_shortest)) m_shortest = m_lastDuration;
  m_bShortestUnset = false;
}

void CNiffTimeClock::OnEvent(const BYTE* stem) {
  // The first event of a slice has no finished event before it; folding in the initial 0 would
  // keep the position from moving.
  if (m_bFirstEvent)
    m_bFirstEvent = false;
  else
    TakeShortest();
  m_eventDuration = NoteDuration(stem, *this);
  // Once the position has reached the end of the measure, further events take no time.
  if (m_position.Equal(m_measureLength)) m_eventDuration = CNiffRational(0, 1);
  m_lastDuration = m_eventDuration;
}

void CNiffTimeClock::ApplyTupletRatio(int a, int b) {
  // A ratio of 0 would leave a zero denominator; such a member keeps its duration.
  if (a <= 0 || b <= 0) return;
  // a notes take the time of b: with 3 and 2 an eighth becomes 2/24, reduced to 1/12. The event
  // duration stays unscaled.
  m_lastDuration = CNiffRational(m_lastDuration.Num() * b, m_lastDuration.Den() * a);
  m_lastDuration.Reduce();
}

void CNiffTimeClock::NewSlice(int m) {
  TakeShortest();
  if (m != 0) {
    // Measure numbers may go back under one clock (two staves of one part in a system): the delta is signed.
    m_position = m_measureLength.Scale(static_cast<int64_t>(m) - m_nMeasureNumber);
    if (m_position.Num() < 0) m_position = CNiffRational(0, 1);
  } else {
    // A column with a quarter and an eighth advances by 1/8; one without events has a shortest of
    // 0 and does not advance.
    m_position.AddAssign(m_shortest);
    if (m_position.Greater(m_measureLength)) m_position = m_measureLength;
  }
  m_bShortestUnset = true;
  m_eventDuration = m_lastDuration = CNiffRational(0, 1);
  m_bFirstEvent = true;
}

void CNiffTimeClock::MeasureStart(const BYTE* barl) {
  int m = nrec::Short(barl, nrec::kBarNumber);
  if (m < 0) m = -m;
  // When no measure passes the start is left as it is (0/1 at a stave's first barline, not 0/4).
  if (m != m_nMeasureNumber)
    m_measureStart.AddAssign(m_measureLength.Scale(static_cast<int64_t>(m) - m_nMeasureNumber));
  if (m_measureStart.Num() < 0) m_measureStart = CNiffRational(0, 1);
  m_nMeasureNumber = m;
  m_position = CNiffRational(0, 1);
  const int ending = barl[nrec::kBarEnding];
  const bool low = (ending & 0x0f) != 0, high = (ending & 0xf0) != 0;
  if (low && !high) {
    m_endingStart = m_measureStart;
    m_latestEnding = CNiffRational(0, 1);
  } else if (low && high) {
    // With 4/4 measures and endings starting at 8, a first ending closing at 10 stores 10 and goes
    // back to 8. If the second closes at 9, the last branch moves the start on to 10, behind the
    // longer ending.
    if (m_measureStart.Greater(m_latestEnding)) m_latestEnding = m_measureStart;
    m_measureStart = m_endingStart;
  } else if (high) {
    if (m_measureStart.Less(m_latestEnding)) m_measureStart = m_latestEnding;
    m_latestEnding = CNiffRational(0, 1);
  }
}

CNiffRational NoteDuration(const BYTE* stem, const CNiffTimeClock& clock) {
  const int b16 = stem[nrec::kStemCode];
  const int code = b16 & 0x0f;
  const int notes = stem[nrec::kStemFlags] >> 4;
  CNiffRational d;
  // The low seven bits count whole measures: 0x83 in 3/4 lasts 9/4. Code 2 without notes lasts one
  // measure, whatever its length.
  if (b16 & 0x80)
    d = clock.m_measureLength.Scale(b16 & 0x7f);
  else if (code == 1)
    d = clock.m_measureLength.Scale(2);
  else if (code == 2 && notes == 0)
    d = clock.m_measureLength;
  else
    d = NiffNoteValue(code);
  const int64_t first = d.Num();
  int64_t num = d.Num(), den = d.Den();
  // Each dot adds half of the previous addition: a quarter goes from 1/4 to 3/8 to 7/16.
  for (int dot = 0; dot < (stem[nrec::kStemDots] & 0x0f); ++dot) {
    den *= 2;
    num = 2 * num + first;
  }
  CNiffRational r(num, den);
  r.Reduce();
  return r;
}
