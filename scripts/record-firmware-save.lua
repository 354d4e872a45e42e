-- Records what the CPC 464's own firmware writes: types `commands` one by
-- one (each {text, seconds}: the line, and how long BASIC may take over it;
-- the last is the SAVE), presses a key at "Press REC and PLAY then any
-- key:" with the cassette set to record, and once the motor has stood still
-- after the save, writes the file's bytes as they lie in RAM to `dump` (from
-- `first` for `length` bytes, or BASIC's program when `length` is 0) and
-- leaves, which makes MAME write the recording. The shell script puts
-- `commands`, `dump`, `first` and `length` in front of this text.

local machine = manager.machine
local cassette = machine.cassettes[":cassette"]
local ram = emu.item(machine.devices[":ram"].items["0/m_pointer"])

local booted_after = 3.0  -- seconds until BASIC waits for a command
local prompt_after = 1.5  -- after SAVE is typed, its prompt stands
local still_after = 4.0   -- the motor has stopped for good
local give_up_after = 600

local state = "boot"
local since = 0
local motor_ran = false
local next_command = 1

local function now() return machine.time:as_double() end

local function word(address) return ram:read(address) | (ram:read(address + 1) << 8) end

-- BASIC keeps its lines from &0170, each led by its length; a length of 0 ends them.
local function program_length()
    local at = 0x0170
    while word(at) ~= 0 do at = at + word(at) end
    return at + 2 - 0x0170
end

local function dump_file()
    local start = first
    local size = length
    if size == 0 then start, size = 0x0170, program_length() end
    local out = assert(io.open(dump, "wb"))
    for address = start, start + size - 1 do out:write(string.char(ram:read(address))) end
    out:close()
end

subscription = emu.register_frame_done(function()
    local t = now()
    if t > give_up_after then
        print("the save did not end within " .. give_up_after .. " s of emulated time")
        machine:exit()
    elseif state == "boot" and t >= booted_after then
        state, since = "ready", t
    elseif state == "ready" and next_command <= #commands then
        machine.natkeyboard:post(commands[next_command][1] .. "\n")
        state = "typing"
    elseif state == "typing" and machine.natkeyboard.empty then
        state, since = "running", t
    elseif state == "running" and t - since >= commands[next_command][2] then
        next_command = next_command + 1
        state = next_command <= #commands and "ready" or "prompted"
        since = t
    elseif state == "prompted" and t - since >= prompt_after then
        cassette:record()
        machine.natkeyboard:post("\n")
        state, since = "saving", t
    elseif state == "saving" then
        if cassette.motor_state then
            motor_ran, since = true, t
        elseif motor_ran and t - since >= still_after then
            cassette:stop()
            dump_file()
            state = "done"
            machine:exit()
        end
    end
end)
