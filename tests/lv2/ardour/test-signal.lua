ardour {
	["type"]    = "dsp",
	name        = "Velmarind Test Signal",
	category    = "Utility",
	license     = "MIT",
	author      = "Korvel Audio",
	description = [[The Ardour test's source: from the moment the transport rolls, half-second
tones at -9, -50, -1 and -20 dBFS in turn (440 Hz on the first channel, 660 Hz on the
second); silence while it is stopped, so that the gate after it starts from rest.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

local rate = 48000
local rolled = 0
local levels = { 0.35481339, 0.0031622777, 0.89125094, 0.1 }

function dsp_init (sample_rate)
	rate = sample_rate
end

function dsp_run (ins, outs, n_samples)
	if not Session:transport_rolling () then
		rolled = 0
		for c = 1, #outs do
			ARDOUR.DSP.memset (outs[c], 0, n_samples)
		end
		return
	end
	for c = 1, #outs do
		local out = outs[c]:array ()
		local frequency = 220 * (c + 1)
		for s = 1, n_samples do
			local i = rolled + s - 1
			local level = levels[math.floor (i / (rate / 2)) % #levels + 1]
			out[s] = level * math.sin (2 * math.pi * frequency * i / rate)
		end
	end
	rolled = rolled + n_samples
end
