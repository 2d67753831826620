-- Opens the Ardour test's session as a user would, lets the engine run, and saves it:
-- untouched, or with the gate's Threshold moved, saved at once (before Ardour's next
-- cycle writes it to the port) or after the engine ran with it.
-- Environment: VELMARIND_SESSION (the folder), VELMARIND_THRESHOLD (to move the
-- Threshold there; unset: untouched), VELMARIND_RUN_AFTER_MOVE (milliseconds the engine
-- runs between the move and the save, 0 for at once).
local folder = assert (os.getenv ("VELMARIND_SESSION"))
local threshold = tonumber (os.getenv ("VELMARIND_THRESHOLD") or "")
local run_after_move = tonumber (os.getenv ("VELMARIND_RUN_AFTER_MOVE") or "0")

assert (not AudioEngine:set_backend ("None (Dummy)", "", ""):isnil (), "no dummy audio backend")
assert (load_session (folder, "gate"), "cannot open the session")
ARDOUR.LuaAPI.usleep (500000)

if threshold then
	local track = Session:route_by_name ("Gate")
	assert (not track:isnil (), "no track Gate")
	local gate = track:nth_plugin (1)
	assert (not gate:isnil (), "no gate on the track")
	ARDOUR.LuaAPI.set_processor_param (gate, 0, threshold)
	if run_after_move > 0 then
		ARDOUR.LuaAPI.usleep (run_after_move * 1000)
	end
end
Session:save_state ("", false, false, false, false, false)
close_session ()
print ("saved " .. folder)
