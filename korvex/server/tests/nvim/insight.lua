-- Neovim's own language-server client (which counts UTF-16 units and
-- offers no other encoding) against the test host over the insight
-- fixture group: positions on a line with non-ASCII letters land on the
-- right identifier, and ranges come back in UTF-16 units.
-- Run: LUMENAR_INSIGHT_HOST=... LUMENAR_INSIGHT_FIXTURE=... nvim --headless -u NONE -c "luafile insight.lua"
local host = os.getenv("LUMENAR_INSIGHT_HOST")
local fixture = os.getenv("LUMENAR_INSIGHT_FIXTURE")
local state = {}

local function fail(message)
  io.stderr:write("FAIL: " .. message .. "\n")
  vim.cmd("cquit 1")
end

local id = vim.lsp.start_client({
  name = "lumenar-insight",
  cmd = { host },
  root_dir = fixture,
  on_init = function(_, result)
    state.result = result
  end,
  on_exit = function(code)
    state.code = code
  end,
})
if not id then
  fail("the client did not start")
end
if not vim.wait(20000, function() return state.result ~= nil end, 10) then
  fail("no initialize result")
end
if state.result.capabilities.positionEncoding ~= "utf-16" then
  fail("positionEncoding " .. tostring(state.result.capabilities.positionEncoding))
end
local client = vim.lsp.get_client_by_id(id)

local function ask(method, params)
  local answer, err = client.request_sync(method, params, 60000, 0)
  if not answer then
    fail(method .. ": " .. tostring(err))
  end
  if answer.err then
    fail(method .. ": " .. vim.inspect(answer.err))
  end
  return answer.result
end

local shapes = vim.uri_from_fname(fixture .. "/App/Shapes.pas")
ask("tarnwell/workspace/load", { uris = { vim.uri_from_fname(fixture .. "/Insight.groupproj") } })

-- "    Größe: Integer;" is line 29: the name spans UTF-16 columns 4 to 9.
local function find(symbols, name)
  for _, s in ipairs(symbols or {}) do
    if s.name == name then
      return s
    end
    local inner = find(s.children, name)
    if inner then
      return inner
    end
  end
end
local field = find(ask("textDocument/documentSymbol", { textDocument = { uri = shapes } }), "Größe")
if not field then
  fail("no symbol Größe")
end
local sel = field.selectionRange
if sel.start.line ~= 29 or sel.start.character ~= 4 or sel["end"].character ~= 9 then
  fail("selectionRange of Größe " .. vim.inspect(sel))
end

-- "  Result := Größe * Größe;" is line 71; UTF-16 column 22 lies inside
-- the second Größe (byte column 24).
local at = { textDocument = { uri = shapes }, position = { line = 71, character = 22 } }
local links = ask("textDocument/definition", at)
if #links ~= 1 or links[1].targetSelectionRange.start.line ~= 29
    or links[1].targetSelectionRange.start.character ~= 4 or links[1].targetSelectionRange["end"].character ~= 9 then
  fail("definition " .. vim.inspect(links))
end
local hover = ask("textDocument/hover", at)
if not hover or not hover.contents or not string.find(hover.contents.value, "Größe", 1, true) then
  fail("hover " .. vim.inspect(hover))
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
