#!/usr/bin/python3
# The voice's golden values for the tests in this folder, worked out from the
# formulas without the C++ code: doubles as Python's floats, 32-bit floats
# rounded through struct after every operation (exact: a double holds every
# single-precision sum and product before its rounding). Run it and copy what
# it prints into the tests when a formula changes on purpose.
import math, struct, zlib
M = (1 << 64) - 1
def f32(x): return struct.unpack('f', struct.pack('f', x))[0]
TAU = 2 * math.pi
class Rng:
    def __init__(self, x):
        s = []
        for _ in range(4):
            x = (x + 0x9E3779B97F4A7C15) & M
            z = x
            z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M
            z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M
            s.append(z ^ (z >> 31))
        self.s = s; self.has_spare = False; self.spare = 0.0; self.draws = 0
    @staticmethod
    def for_use(seed, variant, tag):
        x = (zlib.crc32(tag) ^ ((variant * 0x9E3779B1) & 0xffffffff) ^ ((seed * 1000003) & 0xffffffff)) & 0xffffffff
        return Rng(x)
    def next_u64(self):
        s = self.s
        rotl = lambda v, k: ((v << k) | (v >> (64 - k))) & M
        res = (rotl((s[0] + s[3]) & M, 23) + s[0]) & M
        t = (s[1] << 17) & M
        s[2] ^= s[0]; s[3] ^= s[1]; s[1] ^= s[2]; s[0] ^= s[3]; s[2] ^= t; s[3] = rotl(s[3], 45)
        return res
    def next_f64(self):
        self.draws += 1
        return (self.next_u64() >> 11) * 2.0**-53
    def range(self, lo, hi): return lo + (hi - lo) * self.next_f64()
    def choose(self, l): return l[math.floor(self.next_f64() * len(l))]
    def gauss(self):
        if self.has_spare:
            self.has_spare = False; return self.spare
        u1 = self.next_f64(); u2 = self.next_f64()
        r = math.sqrt(-2 * math.log(1 - u1))
        self.spare = f32(r * math.sin(TAU * u2)); self.has_spare = True
        return f32(r * math.cos(TAU * u2))

NAMES = ["base_hz","register_shift","theremin_span","aux1","brightness","tilt","low_boost","even_odd","formant_harmonic","formant_gain","vibrato_hz","vibrato_semitones","jitter_semitones","breath","rough_depth","rough_hz","rough_amount","aux2","aux3","aux4","aux5","seed"]
def timbre(seed):
    r = Rng(seed); t = {}
    r0 = r.choose([-1.0, 0.0, 0.0, 1.0])
    t['register_shift'] = r0 + r.range(-0.4, 0.4)
    t['base_hz'] = min(max(r.range(160, 380) * 2 ** (0.45 * t['register_shift']), 110), 620)
    t['theremin_span'] = r.range(0.4, 1.2)
    t['aux1'] = r.range(-1, 1)
    t['brightness'] = r.range(0.05, 0.55)
    t['tilt'] = r.range(1.4, 2.8)
    t['low_boost'] = r.range(0.1, 1.0)
    t['even_odd'] = r.range(-1, 1)
    t['formant_harmonic'] = 1 + math.floor(5 * r.next_f64())
    t['formant_gain'] = r.range(0, 1.4)
    t['vibrato_hz'] = r.range(3.5, 9.5)
    t['vibrato_semitones'] = r.range(0, 0.7)
    t['jitter_semitones'] = r.range(0.03, 0.35)
    t['breath'] = r.range(0, 0.3)
    t['rough_depth'] = r.range(0.2, 1.0)
    t['rough_hz'] = r.range(18, 55)
    t['rough_amount'] = r.range(0.15, 0.7)
    t['aux2'] = r.range(7, 18)
    t['aux3'] = r.range(0, 1.4)
    t['aux4'] = r.range(0, 1)
    t['aux5'] = r.range(0.82, 1.22)
    t['seed'] = seed
    assert r.draws == 22
    return t

class Synth:
    def __init__(self, tb, tag, variant):
        self.t = tb
        self.rng = Rng.for_use(tb['seed'], variant, tag)
        self.wobble_hz = 4.5 + 3 * self.rng.next_f64()
        self.freq = self.target_freq = tb['base_hz']
        self.level = self.target_level = 0.0
        self.effort = self.target_effort = 0.0
        self.vowel = self.target_vowel = 0.0
        self.highpass_on = False; self.highpass_hz = 0.0
        self.phase = 0.0; self.time = 0.0
        self.vibrato_semitones = tb['vibrato_semitones']; self.rough_depth = tb['rough_depth']
        self.jitter_semitones = tb['jitter_semitones']; self.breath_amount = 0.5 * tb['breath']
        self.breath_scale = 1.0; self.wobble_semitones = 0.0
        self.jitter_state = 0.0; self.breath_state = 0.0; self.countdown = 0
        self.build()
    def build(self):
        tb = self.t
        e = min(max(self.effort, 0.0), 1.0)
        p = max(tb['tilt'] - 0.8 * e, 0.8)
        fv = tb['formant_harmonic'] + self.vowel
        f = math.floor(abs(fv) + 0.5) * (1 if fv >= 0 else -1)
        f = min(max(f, 1), 7)
        eo = tb['even_odd']
        if eo >= 0: we, wo = 0.4 * eo, -0.2 * eo
        else: we, wo = 0.3 * eo, -0.4 * eo
        a = []
        for k in range(1, 8):
            kp = k ** -p
            v = kp
            if k == f: v += 1.5 * tb['formant_gain'] * kp
            v += we if k % 2 == 0 else wo
            if k in (2, 3): v += 0.6 * tb['low_boost']
            v += tb['brightness'] * (k / 7) ** 1.5
            a.append(v)
        a[0] = max(a[0], 0.7)
        for i in range(1, 7): a[i] = max(a[i], 0.0)
        s1 = 0.0
        for v in a: s1 += v
        self.gain = f32(f32(0.62) / f32(max(s1, 0.000001)))
        self.breath_scale = 1.0
        if self.highpass_on:
            a = [v * min((k + 1) * self.freq / self.highpass_hz, 1.0) ** 1.9931568282231007 for k, v in enumerate(a)]
            s2 = 0.0
            for v in a: s2 += v
            if s2 > 0.000000001:
                m = min(s1 / s2, 2.0)
                a = [v * m for v in a]
                self.breath_scale = min(max(s2 * m / s1, 0.0), 1.0)
        self.built_effort, self.built_vowel, self.built_freq = self.effort, self.vowel, self.freq
        self.a = a
    def set_target(self, f, l, e):
        self.target_freq = min(max(f, 30.0), 16000.0); self.target_level = min(max(l, 0.0), 1.0); self.target_effort = min(max(e, 0.0), 1.0)
    def set_vowel(self, v): self.target_vowel = min(max(v, -3.0), 3.0)
    def set_highpass(self, on, hz):
        self.highpass_hz = hz; self.highpass_on = on and hz > 0; self.build()
    def render(self, n):
        out = []
        b = self.breath_amount * self.breath_scale
        r = 0.5 * self.t['rough_amount'] * self.rough_depth
        for _ in range(n):
            t = self.time
            if self.countdown == 0:
                if abs(self.effort - self.built_effort) > 0.005 or abs(self.vowel - self.built_vowel) > 0.02 or (self.highpass_on and abs(self.freq - self.built_freq) > 0.01 * abs(self.built_freq)):
                    self.build()
                self.countdown = 256
            self.countdown -= 1
            self.freq += (self.target_freq - self.freq) * 0.0004628558121466675
            self.effort += (self.target_effort - self.effort) * 0.00034716194756290175
            self.level += (self.target_level - self.level) * 0.0006942033737078468
            self.vowel += (self.target_vowel - self.vowel) * 0.00034716194756290175
            v = self.vibrato_semitones * math.sin(TAU * self.t['vibrato_hz'] * t)
            V = 1.0 if v == 0 else 2 ** (v / 12)
            g = self.rng.gauss()
            self.jitter_state = f32(self.jitter_state + f32(f32(g - self.jitter_state) * f32(0.00715203583240509)))
            j = self.jitter_semitones * self.jitter_state
            D = 1.0 if j == 0 else 2 ** (j / 12)
            w = self.wobble_semitones * math.sin(TAU * self.wobble_hz * t)
            W = 1.0 if w == 0 else 2 ** (w / 12)
            self.phase += TAU * self.freq * V * D * W / 48000
            if self.phase >= TAU: self.phase -= TAU
            s = 0.0
            for k, a in enumerate(self.a):
                if a != 0.0: s += a * math.sin((k + 1) * self.phase)
            x = f32(self.gain * f32(s))
            if r > 0.01:
                x = f32(x * f32(1 - r * (0.5 * math.sin(TAU * self.t['rough_hz'] * t) + 0.5)))
            if b > 0:
                n_ = self.rng.gauss()
                self.breath_state = f32(f32(self.breath_state * f32(0.9930812)) + n_)
                x = f32(x + f32(f32(self.breath_state * f32(b)) * f32(0.029357381)))
            out.append(f32(math.tanh(x * self.level)))
            self.time += 1 / 48000
        return out


def chorale_scenario():
    s = Synth(timbre(3128432319), b'chorale', 2)
    tb = s.t
    s.vibrato_semitones = 0.3 * tb['vibrato_semitones']
    s.rough_depth = 0.35 * tb['rough_depth']
    s.jitter_semitones = 0.3 * tb['jitter_semitones']
    s.breath_amount = 0.15 * tb['breath']
    s.set_highpass(True, 300.0)
    s.set_vowel(1.0)
    s.set_target(440.0, 0.8, 0.6)
    return s

def wheee_scenario():
    s = Synth(timbre(0), b'wheee', 0)
    tb = s.t
    s.vibrato_semitones = 0.5 * tb['vibrato_semitones']
    s.rough_depth = 0.5 * tb['rough_depth']
    s.wobble_semitones = 0.5
    s.set_target(300.0, 1.0, 0.3)
    return s

if __name__ == '__main__':
    r = Rng(0)
    print('from_seed(0):', [hex(v) for v in r.s], 'then', hex(r.next_u64()),
          'then', [repr(r.next_f64()) for _ in range(3)])
    r = Rng(12345)
    print('gauss of 12345:', [repr(r.gauss()) for _ in range(4)])
    for tag in (b'chorale', b'wheee', b'chorale-seat'):
        print('CRC-32', tag, hex(zlib.crc32(tag)))
    for seed in (0, 3128432319):
        tb = timbre(seed)
        print('timbre', seed, {k: tb[k] for k in NAMES})
    for name, make in (('chorale', chorale_scenario), ('wheee', wheee_scenario)):
        s = make()
        out = []
        for _ in range(10):
            out += s.render(480)
        print(name, [(i, repr(out[i])) for i in (0, 1, 479, 480, 2400, 4799)])
