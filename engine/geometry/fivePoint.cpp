// The five-point solver: E = x·X + y·Y + z·Z + W over the null space of the five epipolar
// constraints, det(E) = 0 and 2·E·Eᵀ·E − trace(E·Eᵀ)·E = 0 as ten cubics in x, y, z, reduced by
// Gauss–Jordan elimination until three equations in (x, y, 1) remain whose coefficients are
// polynomials in z. Their determinant is the tenth-degree polynomial whose real roots give E.
#include "engine/geometry/fivePoint.h"

#include <cmath>
#include <utility>

namespace features {

namespace {

// The larger of two numbers that are not NaN, inline (std::fmax is a library call).
inline double larger(double a, double b) { return a > b ? a : b; }

// The twenty monomials of degree at most three in x, y, z. The first ten are eliminated; the
// order of the rest lets each remaining equation be read as x·p(z) + y·q(z) + r(z).
constexpr int kMonomials = 20;
constexpr int kExponents[kMonomials][3] = {{3, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 3, 0}, {2, 0, 1}, {1, 1, 1}, {0, 2, 1},
                                           {2, 0, 0}, {1, 1, 0}, {0, 2, 0}, {1, 0, 2}, {0, 1, 2}, {1, 0, 1}, {0, 1, 1},
                                           {1, 0, 0}, {0, 1, 0}, {0, 0, 3}, {0, 0, 2}, {0, 0, 1}, {0, 0, 0}};
constexpr int kLeading = 10;

struct MonomialTable {
    int column[4][4][4] = {};
    // The monomials of degree at most 1 and at most 2, in the order above: the only terms of E's
    // entries and of their products, so products loop over these alone.
    int upTo[3][kMonomials] = {};
    int countUpTo[3] = {};
    int times[kMonomials][4] = {};  // the column of monomial i times the j-th of degree at most 1
    MonomialTable() {
        for (int m = 0; m < kMonomials; ++m) {
            column[kExponents[m][0]][kExponents[m][1]][kExponents[m][2]] = m;
            const int degree = kExponents[m][0] + kExponents[m][1] + kExponents[m][2];
            for (int d = degree; d < 3; ++d) upTo[d][countUpTo[d]++] = m;
        }
        for (int m = 0; m < kMonomials; ++m)
            for (int j = 0; j < countUpTo[1]; ++j) {
                const int* a = kExponents[m];
                const int* b = kExponents[upTo[1][j]];
                const int total = a[0] + b[0] + a[1] + b[1] + a[2] + b[2];
                times[m][j] = total <= 3 ? column[a[0] + b[0]][a[1] + b[1]][a[2] + b[2]] : -1;
            }
    }
};

const MonomialTable& monomials() {
    static const MonomialTable table;
    return table;
}

// A polynomial of degree at most three in x, y, z, by monomial.
struct Cubic {
    double c[kMonomials] = {};
};

// a·b for a of degree da ≤ 2 and b of degree 1; terms summed in the order of the monomials.
Cubic multiply(const Cubic& a, int da, const Cubic& b) {
    const MonomialTable& table = monomials();
    Cubic product;
    for (int ii = 0; ii < table.countUpTo[da]; ++ii) {
        const int i = table.upTo[da][ii];
        for (int j = 0; j < 4; ++j) product.c[table.times[i][j]] += a.c[i] * b.c[table.upTo[1][j]];
    }
    return product;
}

void add(Cubic& to, const Cubic& term, double factor) {
    for (int k = 0; k < kMonomials; ++k) to.c[k] += factor * term.c[k];
}

// The null space of the 5 × 9 constraint matrix, orthonormal; false when its rank is below five.
bool nullSpace(const PointMatch* matches, double basis[4][9]) {
    double a[5][9];
    double scale = 0.0;
    for (int r = 0; r < 5; ++r) {
        const PointMatch& m = matches[r];
        const double row[9] = {m.secondX * m.firstX,
                               m.secondX * m.firstY,
                               m.secondX,
                               m.secondY * m.firstX,
                               m.secondY * m.firstY,
                               m.secondY,
                               m.firstX,
                               m.firstY,
                               1.0};
        for (int j = 0; j < 9; ++j) {
            a[r][j] = row[j];
            if (!std::isfinite(row[j])) return false;
            scale = larger(scale, std::fabs(row[j]));
        }
    }
    int pivotColumn[5];
    bool pivot[9] = {};
    for (int r = 0; r < 5; ++r) {
        int bestRow = -1, bestColumn = -1;
        double best = 0.0;
        for (int i = r; i < 5; ++i)
            for (int j = 0; j < 9; ++j)
                if (!pivot[j] && std::fabs(a[i][j]) > best) {
                    best = std::fabs(a[i][j]);
                    bestRow = i;
                    bestColumn = j;
                }
        if (!(best > 1e-12 * scale)) return false;
        for (int j = 0; j < 9; ++j) std::swap(a[r][j], a[bestRow][j]);
        pivot[bestColumn] = true;
        pivotColumn[r] = bestColumn;
        const double p = a[r][bestColumn];
        for (int j = 0; j < 9; ++j) a[r][j] /= p;
        for (int i = 0; i < 5; ++i) {
            if (i == r) continue;
            const double f = a[i][bestColumn];
            for (int j = 0; j < 9; ++j) a[i][j] -= f * a[r][j];
        }
    }
    int count = 0;
    for (int f = 0; f < 9; ++f) {
        if (pivot[f]) continue;
        double* v = basis[count++];
        for (int j = 0; j < 9; ++j) v[j] = 0.0;
        v[f] = 1.0;
        for (int r = 0; r < 5; ++r) v[pivotColumn[r]] = -a[r][f];
    }
    // Modified Gram–Schmidt, in order, for a well-conditioned elimination below.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < i; ++j) {
            double dot = 0.0;
            for (int k = 0; k < 9; ++k) dot += basis[i][k] * basis[j][k];
            for (int k = 0; k < 9; ++k) basis[i][k] -= dot * basis[j][k];
        }
        double norm = 0.0;
        for (int k = 0; k < 9; ++k) norm += basis[i][k] * basis[i][k];
        norm = std::sqrt(norm);
        if (!(norm > 1e-12)) return false;
        for (int k = 0; k < 9; ++k) basis[i][k] /= norm;
    }
    // The solver takes E = x·X + y·Y + z·Z + W and so misses an E without W. The basis vectors hold
    // 1 and 0 at the free entries, and a diagonal entry is free often enough: E of a pure
    // translation has a zero diagonal and would come out with no W. A fixed reflection by
    // (1, 2, 3, 4) mixes the four so that no such pattern of zeros removes W.
    const double u[4] = {1.0 / std::sqrt(30.0), 2.0 / std::sqrt(30.0), 3.0 / std::sqrt(30.0), 4.0 / std::sqrt(30.0)};
    double mixed[4][9];
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 9; ++k) {
            double sum = 0.0;
            for (int j = 0; j < 4; ++j) sum += ((i == j ? 1.0 : 0.0) - 2.0 * u[i] * u[j]) * basis[j][k];
            mixed[i][k] = sum;
        }
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 9; ++k) basis[i][k] = mixed[i][k];
    return true;
}

// The largest entry of 2·E·Eᵀ·E − trace(E·Eᵀ)·E and of det(E), for E of unit norm: what a root
// that rounding led astray leaves.
double essentialDefect(const double e[9]) {
    double eet[9] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) eet[3 * i + j] += e[3 * i + k] * e[3 * j + k];
    const double trace = eet[0] + eet[4] + eet[8];
    double defect = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double v = -trace * e[3 * i + j];
            for (int k = 0; k < 3; ++k) v += 2.0 * eet[3 * i + k] * e[3 * k + j];
            defect = larger(defect, std::fabs(v));
        }
    const double det =
        e[0] * (e[4] * e[8] - e[5] * e[7]) - e[1] * (e[3] * e[8] - e[5] * e[6]) + e[2] * (e[3] * e[7] - e[4] * e[6]);
    return larger(defect, std::fabs(det));
}

// The ten cubic constraints as rows of their coefficients.
void constraints(const double basis[4][9], double rows[10][kMonomials]) {
    const MonomialTable& table = monomials();
    Cubic e[9];
    for (int k = 0; k < 9; ++k) {
        e[k].c[table.column[1][0][0]] = basis[0][k];
        e[k].c[table.column[0][1][0]] = basis[1][k];
        e[k].c[table.column[0][0][1]] = basis[2][k];
        e[k].c[table.column[0][0][0]] = basis[3][k];
    }
    Cubic eet[9];  // E·Eᵀ
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) {
            Cubic sum;
            for (int k = 0; k < 3; ++k) add(sum, multiply(e[3 * i + k], 1, e[3 * j + k]), 1.0);
            eet[3 * i + j] = sum;
            eet[3 * j + i] = sum;
        }
    Cubic trace = eet[0];
    add(trace, eet[4], 1.0);
    add(trace, eet[8], 1.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            Cubic sum;
            for (int k = 0; k < 3; ++k) add(sum, multiply(eet[3 * i + k], 2, e[3 * k + j]), 2.0);
            add(sum, multiply(trace, 2, e[3 * i + j]), -1.0);
            for (int m = 0; m < kMonomials; ++m) rows[3 * i + j][m] = sum.c[m];
        }
    Cubic minor0 = multiply(e[4], 1, e[8]), minor1 = multiply(e[3], 1, e[8]), minor2 = multiply(e[3], 1, e[7]);
    add(minor0, multiply(e[5], 1, e[7]), -1.0);
    add(minor1, multiply(e[5], 1, e[6]), -1.0);
    add(minor2, multiply(e[4], 1, e[6]), -1.0);
    Cubic det = multiply(minor0, 2, e[0]);
    add(det, multiply(minor1, 2, e[1]), -1.0);
    add(det, multiply(minor2, 2, e[2]), 1.0);
    for (int m = 0; m < kMonomials; ++m) rows[9][m] = det.c[m];
}

// Gauss–Jordan on the ten leading columns with partial pivoting; false when they are singular.
bool eliminate(double rows[10][kMonomials]) {
    double scale = 0.0;
    for (int r = 0; r < 10; ++r)
        for (int m = 0; m < kMonomials; ++m) scale = larger(scale, std::fabs(rows[r][m]));
    if (!(scale > 0.0) || !std::isfinite(scale)) return false;
    for (int column = 0; column < kLeading; ++column) {
        int pivot = column;
        for (int r = column + 1; r < 10; ++r)
            if (std::fabs(rows[r][column]) > std::fabs(rows[pivot][column])) pivot = r;
        if (!(std::fabs(rows[pivot][column]) > 1e-13 * scale)) return false;
        if (pivot != column)
            for (int m = 0; m < kMonomials; ++m) std::swap(rows[pivot][m], rows[column][m]);
        const double p = rows[column][column];
        for (int m = 0; m < kMonomials; ++m) rows[column][m] /= p;
        for (int r = 0; r < 10; ++r) {
            if (r == column) continue;
            const double f = rows[r][column];
            if (f == 0.0) continue;
            for (int m = column; m < kMonomials; ++m) rows[r][m] -= f * rows[column][m];
        }
    }
    return true;
}

// One equation x·px(z) + y·py(z) + p1(z) = 0: z times the row led by a square, less the row led by
// that square times z.
struct HiddenRow {
    double px[4] = {}, py[4] = {}, p1[5] = {};
};

HiddenRow hiddenRow(const double low[kMonomials], const double high[kMonomials]) {
    // Where each trailing monomial goes: 0 x·zᵖ, 1 y·zᵖ, 2 zᵖ, with its power p.
    static const int target[kMonomials - kLeading][2] = {{0, 2}, {1, 2}, {0, 1}, {1, 1}, {0, 0},
                                                         {1, 0}, {2, 3}, {2, 2}, {2, 1}, {2, 0}};
    HiddenRow row;
    for (int k = 0; k < kMonomials - kLeading; ++k) {
        double* poly = target[k][0] == 0 ? row.px : target[k][0] == 1 ? row.py : row.p1;
        poly[target[k][1] + 1] += low[kLeading + k];
        poly[target[k][1]] -= high[kLeading + k];
    }
    return row;
}

// Polynomials in one variable, lowest power first.
struct Polynomial {
    double c[11] = {};
    int degree = -1;  // -1: zero
};

Polynomial product(const double* a, int da, const double* b, int db) {
    Polynomial p;
    p.degree = da + db;
    for (int i = 0; i <= da; ++i)
        for (int j = 0; j <= db; ++j) p.c[i + j] += a[i] * b[j];
    return p;
}

Polynomial difference(const Polynomial& a, const Polynomial& b) {
    Polynomial d;
    d.degree = a.degree > b.degree ? a.degree : b.degree;
    for (int k = 0; k <= d.degree; ++k) d.c[k] = a.c[k] - b.c[k];
    return d;
}

double valueAt(const Polynomial& p, double x) {
    double v = 0.0;
    for (int k = p.degree; k >= 0; --k) v = v * x + p.c[k];
    return v;
}

// Drops leading coefficients that are nothing against the largest, and scales the largest to 1
// (a positive factor, which keeps every sign).
void tidy(Polynomial& p) {
    double largest = 0.0;
    for (int k = 0; k <= p.degree; ++k) largest = larger(largest, std::fabs(p.c[k]));
    if (!(largest > 0.0)) {
        p.degree = -1;
        return;
    }
    for (int k = 0; k <= p.degree; ++k) p.c[k] /= largest;
    while (p.degree >= 0 && std::fabs(p.c[p.degree]) <= 1e-13) --p.degree;
}

struct SturmChain {
    Polynomial p[12];
    int length = 0;

    explicit SturmChain(const Polynomial& first) {
        p[0] = first;
        Polynomial derivative;
        derivative.degree = first.degree - 1;
        for (int k = 1; k <= first.degree; ++k) derivative.c[k - 1] = k * first.c[k];
        tidy(derivative);
        p[1] = derivative;
        length = derivative.degree >= 0 ? 2 : 1;
        while (length < 12 && p[length - 1].degree > 0) {
            // The remainder of p[length - 2] by p[length - 1], negated.
            Polynomial r = p[length - 2];
            const Polynomial& d = p[length - 1];
            for (int k = r.degree; k >= d.degree; --k) {
                const double q = r.c[k] / d.c[d.degree];
                for (int j = 0; j <= d.degree; ++j) r.c[k - d.degree + j] -= q * d.c[j];
            }
            r.degree = d.degree - 1;
            for (int k = 0; k <= r.degree; ++k) r.c[k] = -r.c[k];
            tidy(r);
            if (r.degree < 0) break;
            p[length++] = r;
        }
    }

    int signChanges(double x) const {
        int changes = 0;
        double last = 0.0;
        for (int k = 0; k < length; ++k) {
            const double v = valueAt(p[k], x);
            if (v == 0.0) continue;
            if (last != 0.0 && (v < 0.0) != (last < 0.0)) ++changes;
            last = v;
        }
        return changes;
    }
};

// The root in (lo, hi], where the chain counts exactly one: Newton steps kept inside the bracket,
// bisection where a step would leave it or the ends do not differ in sign, to the last bits.
double refineRoot(const SturmChain& chain, double lo, double hi) {
    const Polynomial& p = chain.p[0];
    const Polynomial& slope = chain.p[1];  // p′ scaled by a positive factor: its sign and zeros
    double derivativeScale = 0.0;          // p′ = derivativeScale · slope
    {
        double largest = 0.0;
        for (int k = 1; k <= p.degree; ++k) largest = larger(largest, std::fabs(k * p.c[k]));
        derivativeScale = largest;
    }
    double flo = valueAt(p, lo);
    const double fhi = valueAt(p, hi);
    const bool bracketed = (flo < 0.0) != (fhi < 0.0) && flo != 0.0 && fhi != 0.0;
    const int changesLo = bracketed ? 0 : chain.signChanges(lo);
    double x = 0.5 * (lo + hi);
    for (int step = 0; step < 200; ++step) {
        if (!(x > lo && x < hi)) x = 0.5 * (lo + hi);
        if (!(x > lo && x < hi)) break;
        bool left;
        if (bracketed) {
            const double fx = valueAt(p, x);
            if (fx == 0.0) return x;
            left = (fx < 0.0) != (flo < 0.0);
            if (left) {
                hi = x;
            } else {
                lo = x;
                flo = fx;
            }
            const double d = derivativeScale * valueAt(slope, x);
            const double next = d != 0.0 ? x - fx / d : lo;
            if (!(next > lo && next < hi)) {
                x = 0.5 * (lo + hi);
                continue;
            }
            // Converged when the step is down to the last bits.
            if (std::fabs(next - x) <= 4e-16 * std::fabs(x)) return next;
            x = next;
        } else {
            left = changesLo - chain.signChanges(x) > 0;
            if (left)
                hi = x;
            else
                lo = x;
            x = 0.5 * (lo + hi);
        }
    }
    return 0.5 * (lo + hi);
}

// The distinct real roots in increasing order; at most ten.
int realRoots(Polynomial p, double roots[10]) {
    tidy(p);
    if (p.degree < 1) return 0;
    double bound = 0.0;
    for (int k = 0; k < p.degree; ++k) bound = larger(bound, std::fabs(p.c[k] / p.c[p.degree]));
    bound += 1.0;
    if (!std::isfinite(bound)) return 0;
    const SturmChain chain(p);
    struct Span {
        double lo, hi;
        int changesLo, changesHi;
    };
    // Depth first, left half last on the stack so that it comes out first: roots in order.
    Span stack[256];
    int top = 0;
    stack[top++] = Span{-bound, bound, chain.signChanges(-bound), chain.signChanges(bound)};
    int found = 0;
    while (top > 0 && found < 10) {
        const Span s = stack[--top];
        const int count = s.changesLo - s.changesHi;
        if (count <= 0) continue;
        const double mid = 0.5 * (s.lo + s.hi);
        if (count == 1 || !(mid > s.lo && mid < s.hi) || top + 2 > 256) {
            roots[found++] = count == 1 ? refineRoot(chain, s.lo, s.hi) : mid;
            continue;
        }
        const int changesMid = chain.signChanges(mid);
        stack[top++] = Span{mid, s.hi, changesMid, s.changesHi};
        stack[top++] = Span{s.lo, mid, s.changesLo, changesMid};
    }
    return found;
}

// The residuals of the ten reduced equations at (x, y, z), and their derivatives.
void residuals(const double rows[10][kMonomials], const double v[3], double f[10], double J[10][3]) {
    double powers[3][4];
    for (int a = 0; a < 3; ++a) {
        powers[a][0] = 1.0;
        for (int k = 1; k < 4; ++k) powers[a][k] = powers[a][k - 1] * v[a];
    }
    double m[kMonomials], dm[3][kMonomials];
    for (int i = 0; i < kMonomials; ++i) {
        const int* e = kExponents[i];
        m[i] = powers[0][e[0]] * powers[1][e[1]] * powers[2][e[2]];
        dm[0][i] = e[0] == 0 ? 0.0 : e[0] * powers[0][e[0] - 1] * powers[1][e[1]] * powers[2][e[2]];
        dm[1][i] = e[1] == 0 ? 0.0 : e[1] * powers[0][e[0]] * powers[1][e[1] - 1] * powers[2][e[2]];
        dm[2][i] = e[2] == 0 ? 0.0 : e[2] * powers[0][e[0]] * powers[1][e[1]] * powers[2][e[2] - 1];
    }
    for (int r = 0; r < 10; ++r) {
        double value = 0.0, d[3] = {0.0, 0.0, 0.0};
        for (int i = 0; i < kMonomials; ++i) {
            value += rows[r][i] * m[i];
            for (int a = 0; a < 3; ++a) d[a] += rows[r][i] * dm[a][i];
        }
        f[r] = value;
        for (int a = 0; a < 3; ++a) J[r][a] = d[a];
    }
}

double squaredNorm(const double f[10]) {
    double sum = 0.0;
    for (int r = 0; r < 10; ++r) sum += f[r] * f[r];
    return sum;
}

// A few Gauss–Newton steps on all ten equations: the hidden-variable polynomial loses digits at
// roots close together, the whole system does not. A step is kept only when it lowers the residual.
void polish(const double rows[10][kMonomials], double v[3]) {
    double f[10], J[10][3];
    residuals(rows, v, f, J);
    double current = squaredNorm(f);
    for (int step = 0; step < 4 && current > 0.0; ++step) {
        double a[3][4] = {};
        for (int r = 0; r < 10; ++r)
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) a[i][j] += J[r][i] * J[r][j];
                a[i][3] -= J[r][i] * f[r];
            }
        // Gaussian elimination with partial pivoting on the 3 × 3 normal equations.
        bool singular = false;
        for (int c = 0; c < 3 && !singular; ++c) {
            int pivot = c;
            for (int r = c + 1; r < 3; ++r)
                if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
            if (!(std::fabs(a[pivot][c]) > 0.0)) {
                singular = true;
                break;
            }
            for (int j = 0; j < 4; ++j) std::swap(a[c][j], a[pivot][j]);
            for (int r = c + 1; r < 3; ++r) {
                const double factor = a[r][c] / a[c][c];
                for (int j = c; j < 4; ++j) a[r][j] -= factor * a[c][j];
            }
        }
        if (singular) return;
        double delta[3];
        for (int r = 2; r >= 0; --r) {
            double sum = a[r][3];
            for (int j = r + 1; j < 3; ++j) sum -= a[r][j] * delta[j];
            delta[r] = sum / a[r][r];
        }
        const double next[3] = {v[0] + delta[0], v[1] + delta[1], v[2] + delta[2]};
        double nextF[10], nextJ[10][3];
        residuals(rows, next, nextF, nextJ);
        const double nextNorm = squaredNorm(nextF);
        if (!(nextNorm < current)) return;
        for (int k = 0; k < 3; ++k) v[k] = next[k];
        for (int r = 0; r < 10; ++r) {
            f[r] = nextF[r];
            for (int k = 0; k < 3; ++k) J[r][k] = nextJ[r][k];
        }
        current = nextNorm;
    }
}

// E = x·X + y·Y + z·Z + W of unit norm; false when that is not finite.
bool essentialOf(const double basis[4][9], const double v[3], Essential& E) {
    double norm = 0.0;
    for (int k = 0; k < 9; ++k) {
        E.e[k] = v[0] * basis[0][k] + v[1] * basis[1][k] + v[2] * basis[2][k] + basis[3][k];
        norm += E.e[k] * E.e[k];
    }
    norm = std::sqrt(norm);
    if (!(norm > 0.0) || !std::isfinite(norm)) return false;
    for (double& value : E.e) value /= norm;
    return true;
}

}  // namespace

int fivePointEssentials(const PointMatch* matches, Essential out[kMostEssentials]) {
    double basis[4][9];
    if (!nullSpace(matches, basis)) return 0;
    double rows[10][kMonomials];
    constraints(basis, rows);
    if (!eliminate(rows)) return 0;
    // Rows 7, 8, 9 lead with x², xy, y²; rows 4, 5, 6 with the same times z.
    const HiddenRow b[3] = {hiddenRow(rows[7], rows[4]), hiddenRow(rows[8], rows[5]), hiddenRow(rows[9], rows[6])};
    auto minor = [&](const double* a1, int d1, const double* b2, int d2, const double* a2, const double* b1) {
        return difference(product(a1, d1, b2, d2), product(a2, d1, b1, d2));
    };
    // det of [px py p1] over the three rows, expanded along the first row.
    const Polynomial m0 = minor(b[1].py, 3, b[2].p1, 4, b[2].py, b[1].p1);
    const Polynomial m1 = minor(b[1].px, 3, b[2].p1, 4, b[2].px, b[1].p1);
    const Polynomial m2 = minor(b[1].px, 3, b[2].py, 3, b[2].px, b[1].py);
    Polynomial det = difference(product(b[0].px, 3, m0.c, m0.degree), product(b[0].py, 3, m1.c, m1.degree));
    const Polynomial t2 = product(b[0].p1, 4, m2.c, m2.degree);
    for (int k = 0; k <= t2.degree; ++k) det.c[k] += t2.c[k];
    if (t2.degree > det.degree) det.degree = t2.degree;

    double roots[10];
    const int rootCount = realRoots(det, roots);
    int count = 0;
    for (int r = 0; r < rootCount; ++r) {
        const double z = roots[r];
        double m[3][3];
        for (int i = 0; i < 3; ++i) {
            double vx = 0.0, vy = 0.0, v1 = 0.0;
            for (int k = 3; k >= 0; --k) {
                vx = vx * z + b[i].px[k];
                vy = vy * z + b[i].py[k];
            }
            for (int k = 4; k >= 0; --k) v1 = v1 * z + b[i].p1[k];
            m[i][0] = vx;
            m[i][1] = vy;
            m[i][2] = v1;
        }
        // (x, y, 1) is the null vector of m: the longest cross product of two of its rows.
        double best[3] = {0.0, 0.0, 0.0}, bestNorm = 0.0;
        static const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
        for (const auto& pr : pairs) {
            const double* u = m[pr[0]];
            const double* w = m[pr[1]];
            const double c[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
            const double norm = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
            if (norm > bestNorm) {
                bestNorm = norm;
                for (int k = 0; k < 3; ++k) best[k] = c[k];
            }
        }
        if (!(std::fabs(best[2]) > 1e-12 * std::sqrt(bestNorm))) continue;
        double v[3] = {best[0] / best[2], best[1] / best[2], z};
        Essential E;
        // Roots close together lose digits: those are polished on the whole system.
        if (!essentialOf(basis, v, E) || !(essentialDefect(E.e) <= 1e-12)) {
            polish(rows, v);
            if (!essentialOf(basis, v, E) || !(essentialDefect(E.e) <= 1e-9)) continue;
        }
        out[count++] = E;
    }
    return count;
}

}  // namespace features
