-- Loads the tape in MAME's cassette the way a user of a CPC 464 does: types
-- the command, presses a key at "Press PLAY then any key:", lets the
-- firmware run the motor, and once the tape has stood still for a while (or
-- played to its end) writes the 64 KB of RAM to `dump` and, when asked, the
-- screen to `screenshot` (relative to the snapshot folder). The test puts
-- `command`, `dump` and `screenshot` in front of this text.

local machine = manager.machine
local cassette = machine.cassettes[":cassette"]
local ram = emu.item(machine.devices[":ram"].items["0/m_pointer"])

local booted_after = 3.0   -- seconds until BASIC waits for a command
local prompt_after = 1.5   -- after the command is typed, the prompt stands
local still_after = 4.0    -- the motor has stopped for good
local settle_after = 2.0   -- what the program prints is on the screen

local state = "boot"
local since = 0
local last_position = 0
local moved_at = nil

local function now() return machine.time:as_double() end

local function dump_and_exit()
    local out = assert(io.open(dump, "wb"))
    local bytes = {}
    for address = 0, 0xFFFF do
        bytes[#bytes + 1] = string.char(ram:read(address))
        if #bytes == 4096 then
            out:write(table.concat(bytes))
            bytes = {}
        end
    end
    out:close()
    if screenshot ~= "" then machine.screens[":screen"]:snapshot(screenshot) end
    local info = assert(io.open(dump .. ".txt", "w"))
    info:write(string.format("time %.2f position %.2f length %.2f\n", now(), cassette.position,
                             cassette.length))
    info:close()
    machine:exit()
end

-- Global, as a subscription that is collected calls no more.
subscription = emu.register_frame_done(function()
    local t = now()
    if state == "boot" and t >= booted_after then
        machine.natkeyboard:post(command .. "\n")
        state, since = "typed", t
    elseif state == "typed" and machine.natkeyboard.empty and t - since >= prompt_after then
        cassette:play()
        machine.natkeyboard:post("\n")
        state, since = "playing", t
    elseif state == "playing" then
        local position = cassette.position
        if position ~= last_position then
            last_position, moved_at = position, t
        end
        local at_end = position >= cassette.length - 0.05
        if moved_at and (at_end or t - moved_at >= still_after) then
            state, since = "settling", t
        end
    elseif state == "settling" and t - since >= settle_after then
        state = "done"
        dump_and_exit()
    end
end)
