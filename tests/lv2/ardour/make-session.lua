-- Makes the Ardour test's session, as a user would in Ardour: a track with the test
-- signal and the gate after it, the gate's Threshold set (or automated) and the session
-- saved at once, before the engine's next cycle. A second snapshot, "dry", has the gate
-- switched off, for the signal the gate was given.
-- Environment: VELMARIND_SESSION (the folder), VELMARIND_URI (the edition),
-- VELMARIND_CHANNELS (the track's), VELMARIND_THRESHOLD, VELMARIND_AUTOMATED (1 or 0),
-- VELMARIND_THRESHOLD_PORT (the threshold's port index in the edition).
local folder = assert (os.getenv ("VELMARIND_SESSION"))
local uri = assert (os.getenv ("VELMARIND_URI"))
local channels = assert (tonumber (os.getenv ("VELMARIND_CHANNELS")))
local threshold = assert (tonumber (os.getenv ("VELMARIND_THRESHOLD")))
local automated = os.getenv ("VELMARIND_AUTOMATED") == "1"
local threshold_port = assert (tonumber (os.getenv ("VELMARIND_THRESHOLD_PORT")))

assert (not AudioEngine:set_backend ("None (Dummy)", "", ""):isnil (), "no dummy audio backend")
assert (create_session (folder, "gate", 48000), "cannot create the session")

local track = Session:new_audio_track (channels, 2, nil, 1, "Gate", ARDOUR.PresentationInfo.max_order,
	ARDOUR.TrackMode.Normal, true):front ()
-- The signal reaches the master bus as the gate leaves it, whatever the track's width.
track:panner_shell ():set_bypassed (true)

local signal = ARDOUR.LuaAPI.new_luaproc (Session, "Velmarind Test Signal")
assert (not signal:isnil (), "no test signal")
track:add_processor_by_index (signal, 0, nil, true)
local gate = ARDOUR.LuaAPI.new_plugin (Session, uri, ARDOUR.PluginType.LV2, "")
assert (not gate:isnil (), "Ardour cannot load " .. uri)
track:add_processor_by_index (gate, 1, nil, true)

-- The plug-in runs a while with its defaults, as in a session in use.
ARDOUR.LuaAPI.usleep (300000)

ARDOUR.LuaAPI.set_processor_param (gate, 0, threshold)
if automated then
	-- The threshold drawn as automation at the same value, played back.
	local list, curve = ARDOUR.LuaAPI.plugin_automation (gate, 0)
	assert (not list:isnil (), "no automation for the threshold")
	curve:add (Temporal.timepos_t (0), threshold, false, true)
	curve:add (Temporal.timepos_t (4 * 48000), threshold, false, true)
	local control = gate:to_insert ():to_automatable ():automation_control (
		Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, threshold_port), false)
	assert (not control:isnil (), "no control for the threshold")
	control:set_automation_state (ARDOUR.AutoState.Play)
end
Session:save_state ("", false, false, false, false, false)

gate:deactivate ()
Session:save_state ("dry", false, false, false, false, false)
close_session ()
print ("made " .. folder)
