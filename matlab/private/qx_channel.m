function c = qx_channel(c)
% A channel argument as the gateway takes it: a char name or a double index.
  if isstring(c) && isscalar(c)
    c = char(c);
  elseif isnumeric(c) && isscalar(c)
    c = double(c);
  elseif ~ischar(c)
    error('qx:BadArgument', 'a channel is a name or a channel index');
  end
end
