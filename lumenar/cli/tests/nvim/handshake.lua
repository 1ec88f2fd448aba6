-- Neovim's own language-server client against `lumenar server`: the
-- handshake (Neovim offers no position encodings, so "utf-16"), then
-- shutdown and exit with status 0.
-- Run: LUMENAR_EXE=... nvim --headless -u NONE -c "luafile handshake.lua"
local exe = os.getenv("LUMENAR_EXE")
local state = {}

local function fail(message)
  io.stderr:write("FAIL: " .. message .. "\n")
  vim.cmd("cquit 1")
end

local id = vim.lsp.start_client({
  name = "lumenar",
  cmd = { exe, "server", "-v" },
  root_dir = vim.loop.cwd(),
  on_init = function(_, result)
    state.result = result
  end,
  on_exit = function(code, signal)
    state.code = code
    state.signal = signal
  end,
})
if not id then
  fail("the client did not start")
end
if not vim.wait(20000, function() return state.result ~= nil end, 10) then
  fail("no initialize result")
end
local caps = state.result.capabilities or {}
if caps.positionEncoding ~= "utf-16" then
  fail("positionEncoding " .. tostring(caps.positionEncoding))
end
if state.result.serverInfo == nil or state.result.serverInfo.name ~= "Lumenar" then
  fail("serverInfo " .. vim.inspect(state.result.serverInfo))
end
vim.lsp.stop_client(id)
if not vim.wait(20000, function() return state.code ~= nil end, 10) then
  fail("the server did not exit")
end
if state.code ~= 0 then
  fail("exit status " .. tostring(state.code))
end
io.stderr:write("ok\n")
vim.cmd("qall!")
